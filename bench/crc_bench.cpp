// The shell's CRC against zlib's crc32 over the same buffer. Within one 32 KiB chunk the shell's
// value is the complement of zlib's; each benchmark checks that before it times anything.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "osupdate/crc32.h"
#include "osupdate/crc_check.h"
#include "support/package_builder.h"

namespace {

std::vector<std::uint8_t> Buffer(const benchmark::State& state) {
  return qelm::testing::PatternBytes(static_cast<std::size_t>(state.range(0)), 3);
}

bool ValuesRelate(const std::vector<std::uint8_t>& data) {
  const std::uint32_t n = static_cast<std::uint32_t>(
      data.size() < qelm::osupdate::kCrcChunkSize ? data.size() : qelm::osupdate::kCrcChunkSize);
  return qelm::osupdate::FileCrc(data.data(), n) ==
         ~static_cast<std::uint32_t>(crc32(0, data.data(), n));
}

// The whole-file value, chunk by chunk as CheckCRCFile computes it.
void BM_CrcShell(benchmark::State& state) {
  const std::vector<std::uint8_t> data = Buffer(state);
  if (!ValuesRelate(data)) {
    state.SkipWithError("the shell's CRC is not the complement of zlib's within one chunk");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(qelm::osupdate::FileCrc(data.data(), data.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_CrcZlib(benchmark::State& state) {
  const std::vector<std::uint8_t> data = Buffer(state);
  if (!ValuesRelate(data)) {
    state.SkipWithError("the shell's CRC is not the complement of zlib's within one chunk");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// A chunk, a large bootloader, and the 64 MiB of the whole-process comparison.
BENCHMARK(BM_CrcShell)->Arg(32 << 10)->Arg(512 << 10)->Arg(64 << 20);
BENCHMARK(BM_CrcZlib)->Arg(32 << 10)->Arg(512 << 10)->Arg(64 << 20);

}  // namespace
