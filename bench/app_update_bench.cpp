// Applying and verifying a 200 MB application tree on the simulated device, against the plain
// host tools doing the same work (cp -r, then cmp of every file).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "appupdate/app_detect.h"
#include "appupdate/app_update.h"
#include "core/shell_state.h"
#include "sim/device_init.h"
#include "sim/session.h"

namespace {

namespace fs = std::filesystem;

// Both benchmarks work from one device folder, built by Device() on its first call, so they read
// the same source tree. One runs the shell's detection and copy through a simulated session, the
// other hands a cp and cmp command line to the host. Each removes its own target with the clock
// stopped, so a round has the whole tree to write.
constexpr int kFolders = 4;
constexpr int kFilesPerFolder = 10;
constexpr std::size_t kFileBytes = 5u * 1024u * 1024u;  // 40 files: 200 MiB

fs::path BenchRoot() {
  // The process id keeps two runs at once apart, and the cleanup finds the folder again by calling
  // this.
  return fs::temp_directory_path() / ("qelm_app_update_bench_" + std::to_string(getpid()));
}

void WriteTree(const fs::path& root) {
  std::string bytes(kFileBytes, '\0');
  unsigned seed = 1;
  for (int d = 0; d < kFolders; ++d) {
    const fs::path folder = root / ("part" + std::to_string(d));
    fs::create_directories(folder);
    for (int f = 0; f < kFilesPerFolder; ++f) {
      for (char& c : bytes) {
        // The seed starts at 1 and carries over from file to file, so runs get identical trees
        // while the files differ. The top byte is taken because the low bits of such a generator
        // repeat soon: 1 gives 0x41C67EA6, so the first byte is 0x41.
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
      }
      std::ofstream(folder / ("file" + std::to_string(f) + ".bin"), std::ios::binary)
          .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }
}

// The benchmark's files go when the program ends.
struct BenchFolder {
  ~BenchFolder() {
    std::error_code ec;
    fs::remove_all(BenchRoot(), ec);
  }
};

// A device with the tree as the "apps" folder of an update package, made once per program run.
const fs::path& Device() {
  // Constructed before the lambda below runs: std::exit destroys finished statics, so the folder
  // goes even if the device cannot be created.
  static const BenchFolder cleanup;
  static const fs::path dir = [] {
    const fs::path d = BenchRoot() / "device";
    qelm::sim::InitOptions options;
    options.blocks = 64;
    std::string error;
    if (!qelm::sim::InitDevice(d, options, &error)) {
      std::fprintf(stderr, "cannot create the device: %s\n", error.c_str());
      std::exit(1);
    }
    WriteTree(d / "fs" / "flashdisk" / "TX90R-Update" / "APP_DATA" / "apps");
    return d;
  }();
  return dir;
}

void BM_AppUpdateApplyAndVerify(benchmark::State& state) {
  const fs::path& dir = Device();
  for (auto _ : state) {
    state.PauseTiming();
    // Every round starts from a device without an application, so no backup is deleted.
    fs::remove_all(dir / "fs" / "NAND" / "apps");
    fs::remove_all(dir / "fs" / "NAND" / "apps_bk");
    std::string error;
    auto session = qelm::sim::Session::Open(dir, {}, &error);
    if (!session) {
      state.SkipWithError(error.c_str());
      break;
    }
    qelm::ShellState st;
    qelm::Context ctx{session->platform(), st};
    state.ResumeTiming();

    qelm::appupdate::IsExistAPPS(ctx, 1);
    const int result = qelm::appupdate::CopyAPPFiles(ctx, 1);
    session->Finish();
    if (result != 1) state.SkipWithError("the update failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFolders *
                          kFilesPerFolder * static_cast<std::int64_t>(kFileBytes));
}
BENCHMARK(BM_AppUpdateApplyAndVerify)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AppUpdateHostCpAndCmp(benchmark::State& state) {
  const fs::path source = Device() / "fs" / "flashdisk" / "TX90R-Update" / "APP_DATA" / "apps";
  const fs::path target = BenchRoot() / "host_copy";
  // The target must be absent, as cp -r would otherwise put the tree at host_copy/apps. After the
  // cd, find yields names like ./part0/file0.bin, which fit under both roots.
  const std::string command = "cp -r '" + source.string() + "' '" + target.string() + "' && cd '" +
                              source.string() + "' && find . -type f -exec cmp -s {} '" +
                              target.string() + "'/{} \\;";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(target);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp or cmp failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFolders *
                          kFilesPerFolder * static_cast<std::int64_t>(kFileBytes));
}
// Real time is needed here: cp and cmp are child processes, whose work this process's CPU time
// does not show.
BENCHMARK(BM_AppUpdateHostCpAndCmp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
