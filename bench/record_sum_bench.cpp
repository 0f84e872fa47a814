// Reading a BIN record and verifying its byte-sum, against reading the same bytes without the
// sum: the difference is what the checksum costs. The record comes from a file of the simulated
// device, read through the platform as the loader reads it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/shell_state.h"
#include "osupdate/bin_loader.h"
#include "platform/handles.h"
#include "sim/device_init.h"
#include "sim/session.h"
#include "support/package_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr char kRecordPath[] = "\\flashdisk\\record.bin";
constexpr char16_t kRecordPathW[] = u"\\flashdisk\\record.bin";

// A device holding one record's data, and a session over it, for one benchmark run.
class RecordDevice {
 public:
  explicit RecordDevice(std::size_t bytes) : data_(qelm::testing::PatternBytes(bytes, 9)) {
    dir_ = fs::temp_directory_path() / ("qelm-record-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    qelm::sim::InitOptions options;
    options.blocks = 16;
    std::string error;
    if (!qelm::sim::InitDevice(dir_, options, &error)) return;
    qelm::testing::WriteDeviceFile(dir_, kRecordPath, data_);
    session_ = qelm::sim::Session::Open(dir_, {}, &error);
    if (!session_) return;
    ctx_ = std::make_unique<qelm::Context>(qelm::Context{session_->platform(), state_});
    file_.reset(ctx_->pf, ctx_->pf.createFile(kRecordPathW, qelm::kGenericRead, qelm::kShareNone,
                                              qelm::kOpenExisting, 0));
    checksum_ = qelm::testing::ByteSum(data_);
    ram_.resize(bytes);
  }
  ~RecordDevice() {
    file_.reset();
    if (session_) session_->Finish();
    session_.reset();
    fs::remove_all(dir_);
  }
  RecordDevice(const RecordDevice&) = delete;
  RecordDevice& operator=(const RecordDevice&) = delete;

  bool ok() const { return file_.valid(); }
  void Rewind() { ctx_->pf.setFilePointer(file_.get(), 0, nullptr, qelm::kFileBegin); }
  bool Verify() {
    return qelm::osupdate::ReadAndVerify(*ctx_, file_, ram_.data(), qelm::osupdate::kRamImageBase,
                                         static_cast<std::uint32_t>(ram_.size()), checksum_);
  }
  bool ReadOnly() {
    return qelm::osupdate::ReadChunked(*ctx_, file_, static_cast<std::uint32_t>(ram_.size()),
                                       ram_.data());
  }

 private:
  std::vector<std::uint8_t> data_;
  fs::path dir_;
  std::unique_ptr<qelm::sim::Session> session_;
  qelm::ShellState state_;
  std::unique_ptr<qelm::Context> ctx_;
  qelm::File file_;
  std::uint32_t checksum_ = 0;
  std::vector<std::uint8_t> ram_;
};

// Reads one record per iteration through step (Verify or ReadOnly), so the two figures differ
// only by the byte sum.
template <bool (RecordDevice::*step)(), const char* failure>
void RecordLoop(benchmark::State& state) {
  RecordDevice dev(static_cast<std::size_t>(state.range(0)));
  if (!dev.ok()) {
    state.SkipWithError("cannot make the device");
    return;
  }
  for (auto _ : state) {
    dev.Rewind();
    if (!(dev.*step)()) {
      state.SkipWithError(failure);
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

constexpr char kNotVerified[] = "the record did not verify";
constexpr char kNotRead[] = "the record could not be read";

void BM_RecordReadAndVerify(benchmark::State& state) {
  RecordLoop<&RecordDevice::Verify, kNotVerified>(state);
}

void BM_RecordReadOnly(benchmark::State& state) {
  RecordLoop<&RecordDevice::ReadOnly, kNotRead>(state);
}

// The 64 KiB records image builders cut, and one record as large as a read piece may get.
BENCHMARK(BM_RecordReadAndVerify)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_RecordReadOnly)->Arg(64 << 10)->Arg(1 << 20);

}  // namespace
