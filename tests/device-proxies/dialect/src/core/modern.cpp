// C++11 that the device's compilers do not know.
#include <stddef.h>

size_t Count(const int* p) {
  auto n = static_cast<size_t>(0);
  while (p != nullptr && *p != 0) ++p, ++n;
  return n;
}
