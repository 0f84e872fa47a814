// Trace calls for the compile-time check of formats against arguments: QELM_CASE 0 holds calls
// that must compile, every other case one mistake the check must refuse (compile_fail.cmake says
// which message each must give).
#include <stdint.h>

#include "platform/trace.h"

namespace qelm {

void Calls(Platform& pf) {
  const Char16* path = QTEXT("\\NAND\\apps");
  const char* name = "nk.bin";
  const uint8_t byte = 0x5A;
  const uint32_t word = 0x80220000u;
  const int32_t count = -1;
#if QELM_CASE == 0
  Trace(pf, QTEXT("QelmShell End \r\n"));
  Trace(pf, QTEXT("%s %S %d %u %x %X %B %c\r\n"), path, name, count, word, word, word, byte, 'x');
  Trace8(pf, "%s %S %d\r\n", name, path, count);
  const Line16 line = Format(QTEXT("%.2d:%.2d \r\n"), 7, 30);
  const Line8 line8 = Format8("\\NAND\\K3_%s.sys", name);
  (void)line;
  (void)line8;
#elif QELM_CASE == 1
  Trace(pf, QTEXT("%d \r\n"), path);
#elif QELM_CASE == 2
  Trace(pf, QTEXT("%s \r\n"), word);
#elif QELM_CASE == 3
  Trace(pf, QTEXT("%d %d \r\n"), count);
#elif QELM_CASE == 4
  Trace(pf, QTEXT("%d \r\n"), count, count);
#elif QELM_CASE == 5
  Trace(pf, QTEXT("%q \r\n"), count);
#elif QELM_CASE == 6
  Trace8(pf, "%s \r\n", path);
#elif QELM_CASE == 7
  const uint64_t total = 1;
  Trace(pf, QTEXT("copied %u bytes \r\n"), total);
#elif QELM_CASE == 8
  const int64_t offset = -1;
  (void)Format(QTEXT("%d \r\n"), offset);
#elif QELM_CASE == 9
  Trace(pf, QTEXT("%d \r\n"), true);
#endif
  (void)path;
  (void)name;
  (void)byte;
  (void)word;
  (void)count;
}

}  // namespace qelm
