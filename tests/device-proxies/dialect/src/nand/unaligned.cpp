// A word read through a byte pointer: on ARMv4 and ARMv5 a word load from an address that is not
// a multiple of 4 returns the aligned word rotated, without a fault.
#include <stddef.h>

unsigned int FirstWord(const unsigned char* bytes) {
  return *reinterpret_cast<const unsigned int*>(bytes + 1);
}
