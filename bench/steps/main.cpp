// qelm_bench_step: the shell's heavy steps as programs of their own, so that scripts/bench.sh can
// time each as a whole process beside the host tool that does the same work.
//
//   qelm_bench_step crc MIB ROUNDS   the shell's CRC and zlib's crc32 over one MIB-MiB buffer,
//                                    interleaved; one line "shell_ns zlib_ns" per round
//   qelm_bench_step load DIR PATH [FILE]
//                                    loads the BIN image at device PATH into a RAM image that is
//                                    allocated zeroed as the OS update does it; prints
//                                    "load_ns read_ns": the load itself, and a plain read of the
//                                    host FILE into the same memory (-1 without FILE)
//   qelm_bench_step read FILE        reads the host FILE once, as cat does, without writing it
//   qelm_bench_step os DIR PATH      the OS update's big steps with the image at device PATH;
//                                    prints "alloc_ns load_ns write_ns"
//   qelm_bench_step app DIR          the application update of DIR's update folder
//   qelm_bench_step sha256 FILE      the SHA-256 of the host FILE, read in the loader's pieces
//                                    and hashed as they come; prints it as sha256sum does
//   qelm_bench_step ed25519 ROUNDS   the shell's Ed25519 verification and libsodium's of one
//                                    signature, interleaved; one line "shell_ns sodium_ns" per
//                                    round, each the mean of 200 verifications
//
// Exit code 0 when the step succeeded, 1 when it failed, 2 on a usage error.
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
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
#include "core/markers.h"
#include "core/shell_state.h"
#include "core/update_folder.h"
#include "crypto/ed25519.h"
#include "crypto/sha256.h"
#include "nand/flash_driver.h"
#include "nand/nand_geometry.h"
#include "nand/sector_info.h"
#include "osupdate/bin_loader.h"
#include "osupdate/crc32.h"
#include "osupdate/nk_writer.h"
#include "platform/handles.h"
#include "sim/boot/boot_run.h"
#include "toc/toc_storage.h"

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

std::unique_ptr<qelm::boot::BootRun> OpenDevice(const char* dir) {
  std::string error;
  std::unique_ptr<qelm::boot::BootRun> run = qelm::boot::BootRun::Open(dir, {}, &error);
  if (!run) std::fprintf(stderr, "qelm_bench_step: %s\n", error.c_str());
  return run;
}

// What the device's rules say about the run decides the result as much as the step itself.
int Finish(qelm::boot::BootRun& run, bool ok) {
  const qelm::boot::BootRecord& boot = run.Finish();
  for (const std::string& v : boot.violations) std::fprintf(stderr, "violation: %s\n", v.c_str());
  return ok && boot.violations.empty() ? 0 : 1;
}

// The host file read straight into the buffer in the loader's 128 KiB pieces: what placing the
// file's bytes in memory costs this machine, with no record headers, sums or trace.
std::int64_t PlainReadNs(const char* hostFile, std::uint8_t* buffer, std::size_t capacity) {
  const Clock::time_point t0 = Clock::now();
  const int fd = ::open(hostFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t at = 0;
  for (;;) {
    const std::size_t want = std::min<std::size_t>(qelm::osupdate::kReadPiece, capacity - at);
    if (want == 0) break;
    const ssize_t got = ::read(fd, buffer + at, want);
    if (got <= 0) break;
    at += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return Nanoseconds(t0, Clock::now());
}

// Reads the host file once in the loader's pieces into one buffer, handing each piece to use;
// false when the file cannot be opened or read.
template <class Use>
bool ReadInPieces(const char* hostFile, Use use) {
  std::vector<std::uint8_t> buffer(qelm::osupdate::kReadPiece);
  const int fd = ::open(hostFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "qelm_bench_step: cannot open %s\n", hostFile);
    return false;
  }
  ssize_t got = 0;
  while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
    use(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return got == 0;
}

// A file read once and dropped: what cat FILE >/dev/null does, less cat's writes to /dev/null (on
// some virtual machines those cost more than the reads).
int RunRead(const char* hostFile) {
  return ReadInPieces(hostFile, [](const std::uint8_t*, std::size_t) {}) ? 0 : 1;
}

int RunLoad(const char* dir, const char* devicePath, const char* hostFile) {
  std::unique_ptr<qelm::boot::BootRun> run = OpenDevice(dir);
  if (!run) return 2;
  std::u16string path;
  for (const char* p = devicePath; *p != 0; ++p) path.push_back(static_cast<unsigned char>(*p));
  bool ok = false;
  {
    qelm::Context& ctx = run->ctx();
    qelm::ShellState& st = ctx.st;
    if (st.g_szImagePath.Copy(path.c_str())) {
      qelm::HeapBlock ram;
      if (ram.allocateZeroed(ctx.pf, qelm::osupdate::kRamImageSize)) {
        const Clock::time_point t0 = Clock::now();
        ok = qelm::osupdate::LoadBinImage(ctx, ram.as<std::uint8_t>());
        const std::int64_t loadNs = Nanoseconds(t0, Clock::now());
        const std::int64_t readNs =
            hostFile != nullptr
                ? PlainReadNs(hostFile, ram.as<std::uint8_t>(), qelm::osupdate::kRamImageSize)
                : -1;
        std::printf("%lld %lld\n", static_cast<long long>(loadNs), static_cast<long long>(readNs));
      }
    }
  }
  if (!ok) std::fprintf(stderr, "qelm_bench_step: the BIN image did not load\n");
  return Finish(*run, ok);
}

// The OS update's three big steps one after the other, as UpdateSystemImage runs them, each
// timed: the RAM image allocated zeroed, the BIN image loaded, the image written to
// NAND with the TOC. The bootloader and the checks are left out.
int RunOsPhases(const char* dir, const char* devicePath) {
  std::unique_ptr<qelm::boot::BootRun> run = OpenDevice(dir);
  if (!run) return 2;
  std::u16string path;
  for (const char* p = devicePath; *p != 0; ++p) path.push_back(static_cast<unsigned char>(*p));
  bool ok = false;
  {
    qelm::Context& ctx = run->ctx();
    qelm::ShellState& st = ctx.st;
    if (st.g_szImagePath.Copy(path.c_str())) {
      const Clock::time_point t0 = Clock::now();
      qelm::HeapBlock ram;
      ram.allocateZeroed(ctx.pf, qelm::osupdate::kRamImageSize);
      qelm::HeapBlock records(ctx.pf, qelm::nand::kPagesPerBlock * sizeof(qelm::nand::SectorInfo));
      if (ram.valid() && records.valid()) {
        std::memset(records.as<std::uint8_t>(), 0xFF, records.size());
        const Clock::time_point t1 = Clock::now();
        qelm::File flash;
        qelm::nand::OpenFlash(ctx, flash);
        if (flash.valid() && qelm::toc::TOC_Read(ctx, flash) != 0 &&
            qelm::osupdate::LoadBinImage(ctx, ram.as<std::uint8_t>())) {
          const Clock::time_point t2 = Clock::now();
          ok = qelm::osupdate::WriteNK(ctx, flash, ram.as<std::uint8_t>(),
                                       records.as<qelm::nand::SectorInfo>(), st.g_dwImageStart,
                                       st.g_dwImageLen, st.g_dwLaunchAddr);
          const Clock::time_point t3 = Clock::now();
          std::printf("%lld %lld %lld\n", static_cast<long long>(Nanoseconds(t0, t1)),
                      static_cast<long long>(Nanoseconds(t1, t2)),
                      static_cast<long long>(Nanoseconds(t2, t3)));
        }
      }
    }
  }
  if (!ok) std::fprintf(stderr, "qelm_bench_step: the OS image was not written\n");
  return Finish(*run, ok);
}

int RunApp(const char* dir) {
  std::unique_ptr<qelm::boot::BootRun> run = OpenDevice(dir);
  if (!run) return 2;
  qelm::Context& ctx = run->ctx();
  int result = 0;
  if (qelm::appupdate::IsExistAPPS(ctx, qelm::kSourceFlashDisk) != 0) {
    result = qelm::appupdate::CopyAPPFiles(ctx, qelm::kSourceFlashDisk);
  }
  if (result != 1) std::fprintf(stderr, "qelm_bench_step: the application update failed\n");
  return Finish(*run, result == 1);
}

// The file hashed as it is read, as sha256sum does.
int RunSha256(const char* hostFile) {
  qelm::crypto::Sha256 hash;
  if (!ReadInPieces(hostFile, [&](const std::uint8_t* p, std::size_t n) { hash.Update(p, n); })) {
    return 1;
  }
  std::uint8_t digest[32];
  hash.Final(digest);
  for (const std::uint8_t b : digest) std::printf("%02x", b);
  std::printf("  %s\n", hostFile);
  return 0;
}

int RunEd25519(int rounds) {
  if (sodium_init() < 0) return 1;
  // A package's signed list of a few hundred files is some tens of kilobytes.
  const std::vector<std::uint8_t> message = NoiseBytes(16 << 10);
  std::uint8_t seed[32] = {7};
  std::uint8_t pub[32];
  std::uint8_t secret[64];
  std::uint8_t sig[64];
  crypto_sign_seed_keypair(pub, secret, seed);
  crypto_sign_detached(sig, nullptr, message.data(), message.size(), secret);
  const auto ours = [&] {
    return qelm::crypto::Ed25519Verify(sig, message.data(), message.size(), pub) == 1;
  };
  const auto sodium = [&] {
    return crypto_sign_verify_detached(sig, message.data(), message.size(), pub) == 0;
  };
  if (!ours() || !sodium()) {
    std::fprintf(stderr, "ed25519: a valid signature was refused\n");
    return 1;
  }
  const int perRound = 200;
  for (int r = 0; r < rounds; ++r) {
    std::int64_t shellNs = 0;
    std::int64_t sodiumNs = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool shellTurn = (turn == 0) == (r % 2 == 0);
      bool ok = true;
      const Clock::time_point t0 = Clock::now();
      for (int i = 0; i < perRound; ++i) ok = (shellTurn ? ours() : sodium()) && ok;
      const std::int64_t ns = Nanoseconds(t0, Clock::now()) / perRound;
      if (!ok) return 1;
      (shellTurn ? shellNs : sodiumNs) = ns;
    }
    std::printf("%lld %lld\n", static_cast<long long>(shellNs), static_cast<long long>(sodiumNs));
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: qelm_bench_step crc MIB ROUNDS\n"
               "       qelm_bench_step load DIR DEVICE_PATH [HOST_FILE]\n"
               "       qelm_bench_step read HOST_FILE\n"
               "       qelm_bench_step os DIR DEVICE_PATH\n"
               "       qelm_bench_step app DIR\n"
               "       qelm_bench_step sha256 HOST_FILE\n"
               "       qelm_bench_step ed25519 ROUNDS\n");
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
  if (step == "load" && (argc == 4 || argc == 5)) {
    return RunLoad(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  }
  if (step == "read" && argc == 3) return RunRead(argv[2]);
  if (step == "os" && argc == 4) return RunOsPhases(argv[2], argv[3]);
  if (step == "app" && argc == 3) return RunApp(argv[2]);
  if (step == "sha256" && argc == 3) return RunSha256(argv[2]);
  if (step == "ed25519" && argc == 3) {
    const int rounds = std::atoi(argv[2]);
    if (rounds <= 0) return Usage();
    return RunEd25519(rounds);
  }
  return Usage();
}
