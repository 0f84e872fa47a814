// A full OS update of a 40 MiB image on the simulated device, in process. Setting up the device
// and the package is not timed. (The CRC of the bootloader check has its own file.)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/markers.h"
#include "core/shell_state.h"
#include "core/update_folder.h"
#include "osupdate/system_update.h"
#include "sim/device_init.h"
#include "sim/session.h"
#include "support/package_builder.h"

namespace {

namespace fs = std::filesystem;
using qelm::testing::BuildOsImage;
using qelm::testing::PatternImage;
using qelm::testing::WriteDeviceFile;

// Measures UpdateSystemImage from package file to finished update. One ScratchDevice serves all
// rounds; each round puts the package back, opens a new session over the same folder and times the
// update alone. The session is finished and closed with the clock stopped, and a result other than
// 1 or any recorded violation ends the benchmark with an error.
constexpr std::uint32_t kImageBytes = 40u << 20;

// Owns its folder until destruction; copying is off because a copy's destructor would delete a
// folder still in use. A failed set-up is kept in ok() and error() for the caller to check.
class ScratchDevice {
 public:
  ScratchDevice() {
    dir_ = fs::temp_directory_path() / ("qelm-bench-" + std::to_string(::getpid()));
    // Process ids are reused, so a killed run may have left a folder of this name.
    fs::remove_all(dir_);
    qelm::sim::InitOptions options;
    std::string error;
    ok_ = qelm::sim::InitDevice(dir_, options, &error);
    error_ = error;
  }
  ~ScratchDevice() { fs::remove_all(dir_); }
  ScratchDevice(const ScratchDevice&) = delete;
  ScratchDevice& operator=(const ScratchDevice&) = delete;

  const fs::path& dir() const { return dir_; }
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  fs::path dir_;
  bool ok_ = false;
  std::string error_;
};

void BM_OsUpdate40MiB(benchmark::State& state) {
  ScratchDevice device;
  if (!device.ok()) {
    state.SkipWithError(device.error().c_str());
    return;
  }
  // Records of 64 KiB, as image builders usually cut them.
  const std::vector<std::uint8_t> file = BuildOsImage(PatternImage(kImageBytes, 0x10000));
  const std::string path = std::string(qelm::testing::kUpdateDir) + "\\X7nk_bench.bin";

  for (auto _ : state) {
    state.PauseTiming();
    WriteDeviceFile(device.dir(), path, file);  // the previous update deleted it
    std::string error;
    std::unique_ptr<qelm::sim::Session> session =
        qelm::sim::Session::Open(device.dir(), {}, &error);
    if (!session) {
      state.SkipWithError(error.c_str());
      break;
    }
    qelm::ShellState st;
    qelm::Context ctx{session->platform(), st};
    state.ResumeTiming();

    const int result = qelm::osupdate::UpdateSystemImage(ctx, qelm::kSourceFlashDisk);

    state.PauseTiming();
    session->Finish();
    // Read after Finish but before reset, as the list belongs to the session.
    const bool clean = session->violations().empty();
    session.reset();
    // The next round opens with PauseTiming, which needs a running timer.
    state.ResumeTiming();
    if (result != 1 || !clean) {
      state.SkipWithError("the update failed or broke a rule of the device");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageBytes);
}
// The count is fixed instead of chosen by the library: 5 rounds of 40 MiB make 200 MiB.
BENCHMARK(BM_OsUpdate40MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
