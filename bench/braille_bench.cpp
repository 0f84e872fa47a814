// The braille progress line: building it, and the copy-progress routine that decides whether to
// send one. The routine runs after every 64 KiB piece of every file copied, so it has to cost
// next to nothing while the percentage stays the same.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "appupdate/braille_progress.h"
#include "core/shell_state.h"
#include "platform/handles.h"
#include "sim/device_init.h"
#include "sim/session.h"

namespace {

namespace fs = std::filesystem;

void BM_BuildBrailleLine(benchmark::State& state) {
  std::uint8_t cells[qelm::kBrailleCells];
  std::int32_t percent = 0;
  for (auto _ : state) {
    qelm::appupdate::BuildBrailleLine(percent, cells);
    benchmark::DoNotOptimize(cells);
    percent = percent == 100 ? 0 : percent + 1;
  }
}
BENCHMARK(BM_BuildBrailleLine);

// The reports of copying 200 MiB in 64 KiB pieces, 5 MiB per file, with the display of the
// simulated device open (range 1) or missing (range 0). With it open, one line in 32 reports
// goes to the driver.
void BM_CopyProgressReports(benchmark::State& state) {
  const fs::path dir =
      fs::temp_directory_path() / ("qelm-braille-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  qelm::sim::InitOptions options;
  options.blocks = 16;
  std::string error;
  std::unique_ptr<qelm::sim::Session> session;
  if (qelm::sim::InitDevice(dir, options, &error)) {
    session = qelm::sim::Session::Open(dir, {}, &error);
  }
  if (!session) {
    state.SkipWithError(error.c_str());
    fs::remove_all(dir);
    return;
  }
  constexpr std::int64_t kPiece = 64 << 10;
  constexpr std::int64_t kFile = 5 << 20;
  constexpr std::uint64_t kTotal = 200ull << 20;
  {
    qelm::ShellState st;
    qelm::Context ctx{session->platform(), st};
    if (state.range(0) != 0) {
      st.g_hBraille.reset(
          ctx.pf, ctx.pf.createFile(qelm::kBrailleDevice, qelm::kGenericRead | qelm::kGenericWrite,
                                    qelm::kShareRead | qelm::kShareWrite, qelm::kOpenExisting, 0));
    }
    st.g_qwTotalBytes = kTotal;
    std::int64_t transferred = 0;
    for (auto _ : state) {
      // A new file starts with a report of 0 bytes, as the platform's copy makes it.
      transferred = transferred >= kFile ? 0 : transferred + kPiece;
      if (st.g_qwCopiedBytes >= kTotal) {
        st.g_qwCopiedBytes = 0;
        st.g_qwLastTransferred = 0;
      }
      benchmark::DoNotOptimize(qelm::appupdate::CopyProgressRoutine(
          kFile, transferred, kFile, transferred, 1, qelm::kCallbackChunkFinished, 0, 0, &ctx));
    }
    st.g_hBraille.reset();
  }
  session->Finish();
  session.reset();
  fs::remove_all(dir);
}
BENCHMARK(BM_CopyProgressReports)->Arg(0)->Arg(1);

}  // namespace
