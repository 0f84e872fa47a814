// Plain C++03 that every proxy takes.
#include <stddef.h>

size_t Twice(size_t n) { return n * 2; }
