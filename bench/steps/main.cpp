// qelm_bench_step: the shell's heavy steps as programs of their own, so that scripts/bench.sh can
// time each as a whole process beside the host tool that does the same work.
//
//   qelm_bench_step crc MIB ROUNDS   the shell's CRC and zlib's crc32 over one MIB-MiB buffer,
//                                    interleaved; one line "shell_ns zlib_ns" per round
//   qelm_bench_step load DIR PATH    loads the BIN image at device PATH into a RAM image that is
//                                    allocated and zero-filled as the OS update does it
//   qelm_bench_step app DIR          the application update of DIR's update folder
//
// Exit code 0 when the step succeeded, 1 when it failed, 2 on a usage error.
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "appupdate/app_detect.h"
#include "appupdate/app_update.h"
#include "osupdate/bin_loader.h"
#include "osupdate/image_verify.h"
#include "platform/handles.h"
#include "shell/constants.h"
#include "shell/shell_state.h"
#include "sim/sim_device.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t Nanoseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
}

// Bytes that no compressor or branch predictor finds regular, the same in every run.
std::vector<std::uint8_t> NoiseBytes(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<std::uint8_t>(x >> 56);
  }
  return out;
}

int RunCrc(int mib, int rounds) {
  const std::vector<std::uint8_t> data = NoiseBytes(static_cast<std::size_t>(mib) << 20);
  // The two values relate only within one chunk: there the shell's is the complement of zlib's.
  const std::uint32_t oneChunk =
      qelm::osupdate::FileCrc(data.data(), qelm::osupdate::kCrcChunkSize);
  const auto zlibChunk = static_cast<std::uint32_t>(
      crc32(0, data.data(), static_cast<uInt>(qelm::osupdate::kCrcChunkSize)));
  if (oneChunk != ~zlibChunk) {
    std::fprintf(stderr, "crc: 0x%08X is not the complement of zlib's 0x%08X\n", oneChunk,
                 zlibChunk);
    return 1;
  }
  volatile std::uint32_t sink = 0;
  for (int r = 0; r < rounds; ++r) {
    std::int64_t shellNs = 0;
    std::int64_t zlibNs = 0;
    // Alternating which one goes first keeps a warming cache or clock from favouring either.
    for (int turn = 0; turn < 2; ++turn) {
      const bool shellTurn = (turn == 0) == (r % 2 == 0);
      const Clock::time_point t0 = Clock::now();
      if (shellTurn) {
        sink = qelm::osupdate::FileCrc(data.data(), data.size());
      } else {
        sink = static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
      }
      const std::int64_t ns = Nanoseconds(t0, Clock::now());
      (shellTurn ? shellNs : zlibNs) = ns;
    }
    std::printf("%lld %lld\n", static_cast<long long>(shellNs), static_cast<long long>(zlibNs));
  }
  (void)sink;
  return 0;
}

std::unique_ptr<qelm::sim::Session> OpenDevice(const char* dir) {
  std::string error;
  std::unique_ptr<qelm::sim::Session> session = qelm::sim::Session::Open(dir, {}, &error);
  if (!session) std::fprintf(stderr, "qelm_bench_step: %s\n", error.c_str());
  return session;
}

// What the device's rules say about the run decides the result as much as the step itself.
int Finish(qelm::sim::Session& session, bool ok) {
  session.Finish();
  for (const std::string& v : session.violations())
    std::fprintf(stderr, "violation: %s\n", v.c_str());
  return ok && session.violations().empty() ? 0 : 1;
}

int RunLoad(const char* dir, const char* devicePath) {
  std::unique_ptr<qelm::sim::Session> session = OpenDevice(dir);
  if (!session) return 2;
  std::u16string path;
  for (const char* p = devicePath; *p != 0; ++p) path.push_back(static_cast<unsigned char>(*p));
  bool ok = false;
  {
    qelm::ShellState st;
    qelm::Context ctx{session->platform(), st};
    if (st.g_szImagePath.Copy(path)) {
      qelm::pf::HeapBlock ram(ctx.pf, qelm::osupdate::kRamImageSize);
      if (ram.valid()) {
        std::memset(ram.as(), 0, qelm::osupdate::kRamImageSize);
        ok = qelm::osupdate::LoadBinImage(ctx, ram.as());
      }
    }
  }
  if (!ok) std::fprintf(stderr, "qelm_bench_step: the BIN image did not load\n");
  return Finish(*session, ok);
}

int RunApp(const char* dir) {
  std::unique_ptr<qelm::sim::Session> session = OpenDevice(dir);
  if (!session) return 2;
  qelm::ShellState st;
  qelm::Context ctx{session->platform(), st};
  int result = 0;
  if (qelm::appupdate::IsExistAPPS(ctx, qelm::kSourceFlashDisk) != 0) {
    result = qelm::appupdate::CopyAPPFiles(ctx, qelm::kSourceFlashDisk);
  }
  if (result != 1) std::fprintf(stderr, "qelm_bench_step: the application update failed\n");
  // Ended while the shell's state still lives, as qelmshell does: a handle it kept open shows.
  return Finish(*session, result == 1);
}

int Usage() {
  std::fprintf(stderr,
               "usage: qelm_bench_step crc MIB ROUNDS\n"
               "       qelm_bench_step load DIR DEVICE_PATH\n"
               "       qelm_bench_step app DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string step = argv[1];
  if (step == "crc" && argc == 4) {
    const int mib = std::atoi(argv[2]);
    const int rounds = std::atoi(argv[3]);
    if (mib <= 0 || mib > 1024 || rounds <= 0) return Usage();
    return RunCrc(mib, rounds);
  }
  if (step == "load" && argc == 4) return RunLoad(argv[2], argv[3]);
  if (step == "app" && argc == 3) return RunApp(argv[2]);
  return Usage();
}
