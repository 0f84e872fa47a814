// Overloads that are two functions while wchar_t is a type of its own, and one defined twice when
// it is a typedef of unsigned short.
#include <stddef.h>

size_t Width(unsigned short) { return 2; }
size_t Width(wchar_t) { return sizeof(wchar_t); }
