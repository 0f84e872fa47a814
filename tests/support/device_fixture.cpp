/*
 * Prepares a simulated device in a scratch folder, boots it and reads back what the boot left.
 * Device files live under fs/ in that folder, while device.toml and nand.img sit beside fs/ and
 * are edited directly. Start opens a run on the folder, and the session, context and state
 * accessors throw until one exists. Trace, Events and Violations read the live session while the
 * run is open and its record once it has finished, so the same queries work before and after
 * Finish.
 */
#include "support/device_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace qelm::testing {

namespace {

// The separator added at the end flushes the last component. Empty components are skipped, so a
// leading backslash does not make the result absolute: "\NAND\apps\a.txt" gives NAND/apps/a.txt,
// which can be appended to a host folder.
std::filesystem::path Relative(const std::string& devicePath) {
  std::filesystem::path rel;
  std::string cur;
  for (char c : devicePath + "\\") {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) rel /= cur;
      cur.clear();
    } else {
      cur += c;
    }
  }
  return rel;
}

void WriteBytes(const std::filesystem::path& p, const char* data, std::size_t size) {
  std::error_code ec;
  // An error here is not reported by itself: without the parent folder the stream fails to open,
  // and the check after the write catches that.
  std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  if (!out) ADD_FAILURE() << "cannot write " << p;
}

}  // namespace

DeviceFixture::DeviceFixture(const sim::InitOptions& options)
    : folder_("qelm-device"), dir_(folder_.path()) {
  std::string error;
  if (!sim::InitDevice(dir_, options, &error)) ADD_FAILURE() << "InitDevice: " << error;
}

// The boot ends (its checks, its record) before the folder goes.
DeviceFixture::~DeviceFixture() {
  run_.reset();
}

std::filesystem::path DeviceFixture::Host(const std::string& devicePath) const {
  return dir_ / "fs" / Relative(devicePath);
}

void DeviceFixture::WriteFile(const std::string& devicePath, const std::string& bytes) {
  WriteBytes(Host(devicePath), bytes.data(), bytes.size());
}

void DeviceFixture::WriteFile(const std::string& devicePath,
                              const std::vector<std::uint8_t>& bytes) {
  WriteBytes(Host(devicePath), reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void DeviceFixture::MakeDir(const std::string& devicePath) {
  std::error_code ec;
  std::filesystem::create_directories(Host(devicePath), ec);
  if (ec) ADD_FAILURE() << "cannot create " << Host(devicePath) << ": " << ec.message();
}

void DeviceFixture::SetReadOnly(const std::string& devicePath, bool readOnly) {
  const std::filesystem::path p = Host(devicePath);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) {
    ADD_FAILURE() << "cannot change the mode of missing " << p;
    return;
  }
  // Drops the file type bits that stat returns with the permissions, since chmod takes only the
  // latter.
  mode_t mode = st.st_mode & 07777;
  // Clearing takes write permission from everyone, but setting gives it back to the owner alone:
  // 0664 becomes 0444 and then 0644.
  mode = readOnly ? (mode & static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH))) : (mode | S_IWUSR);
  if (::chmod(p.c_str(), mode) != 0) ADD_FAILURE() << "cannot change the mode of " << p;
}

void DeviceFixture::SetConfig(const std::string& toml) {
  WriteBytes(dir_ / "device.toml", toml.data(), toml.size());
}

std::vector<std::uint8_t> DeviceFixture::ReadPage(std::uint32_t page) const {
  std::vector<std::uint8_t> bytes(2056, 0);
  std::ifstream in(dir_ / "nand.img", std::ios::binary);
  // Pages lie back to back, so page 3 starts at byte 6168. A short read sets the stream's fail
  // state, and the result still has 2056 bytes, zero where nothing was read.
  in.seekg(static_cast<std::streamoff>(page) * 2056);
  in.read(reinterpret_cast<char*>(bytes.data()), 2056);
  if (!in) ADD_FAILURE() << "cannot read page " << page << " of nand.img";
  return bytes;
}

void DeviceFixture::WritePage(std::uint32_t page, const std::vector<std::uint8_t>& bytes2056) {
  if (bytes2056.size() != 2056) {
    ADD_FAILURE() << "a page is 2056 bytes, not " << bytes2056.size();
    return;
  }
  // Opening for both reading and writing keeps the existing contents, where output alone would
  // truncate the image and lose the other pages.
  std::fstream io(dir_ / "nand.img", std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(static_cast<std::streamoff>(page) * 2056);
  io.write(reinterpret_cast<const char*>(bytes2056.data()), 2056);
  if (!io) ADD_FAILURE() << "cannot write page " << page << " of nand.img";
}

Context& DeviceFixture::Start(const sim::RunOptions& options) {
  // The old run is released before another opens on the same folder, so references obtained from
  // it must not be used after this.
  run_.reset();
  std::string error;
  run_ = boot::BootRun::Open(dir_, options, &error);
  if (!run_) {
    ADD_FAILURE() << "the device folder is unusable: " << error;
    // The recorded failure alone would not stop the test, and there is no context to return a
    // reference to.
    throw std::runtime_error("the device folder is unusable: " + error);
  }
  return run_->ctx();
}

void DeviceFixture::Boot() {
  // An open run is kept, so what a test set up on it after Start applies to this boot. A finished
  // one is replaced using default options, on the same folder with its files as they stand.
  if (!run_ || run_->finished()) Start();
  const int rc = run_->RunShell();
  EXPECT_EQ(rc, 0) << "the entry routine returns 0 on every path";
  Finish();
}

void DeviceFixture::OnDeviceStack(const std::function<void()>& work) {
  if (!run_) throw std::logic_error("no session: call Start() first");
  run_->OnDeviceStack(work);
}

void DeviceFixture::Finish() {
  // The run object is kept, because the queries below read its record.
  if (run_) run_->Finish();
}

sim::Session& DeviceFixture::session() {
  if (!run_) throw std::logic_error("no session: call Start() first");
  return run_->session();
}

boot::BootRun& DeviceFixture::run() {
  if (!run_) throw std::logic_error("no session: call Start() first");
  return *run_;
}

Context& DeviceFixture::ctx() {
  if (!run_) throw std::logic_error("no session: call Start() first");
  return run_->ctx();
}

ShellState& DeviceFixture::state() {
  if (!run_) throw std::logic_error("no session: call Start() first");
  return run_->state();
}

std::vector<std::string> DeviceFixture::Trace() const {
  if (!run_) return {};
  // Only the line break the shell ends its lines with goes: a line that ends otherwise is
  // compared as the shell wrote it.
  std::vector<std::string> out =
      run_->finished() ? run_->record().trace : run_->session().traceLines();
  for (std::string& line : out) {
    // The length test comes first because size() - 2 would wrap around on a shorter line and make
    // compare throw.
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
      line.resize(line.size() - 2);
    }
  }
  return out;
}

std::vector<sim::Event> DeviceFixture::Events() const {
  if (!run_) return {};
  return run_->finished() ? run_->record().events : run_->session().events();
}

std::vector<sim::Event> DeviceFixture::Events(const std::string& kind) const {
  std::vector<sim::Event> out;
  for (const sim::Event& e : Events()) {
    if (e.kind == kind) out.push_back(e);
  }
  return out;
}

std::vector<std::string> DeviceFixture::Violations() const {
  if (!run_) return {};
  return run_->finished() ? run_->record().violations : run_->session().violations();
}

std::vector<std::pair<std::string, std::string>> DeviceFixture::Tree(
    const std::string& devicePath) const {
  std::vector<std::pair<std::string, std::string>> out;
  const std::filesystem::path root = Host(devicePath);
  std::error_code ec;
  // With the error code overloads a missing folder gives an empty list instead of an exception,
  // and an error midway ends the walk with the files found so far.
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end;
       it.increment(ec)) {
    // Folders add no entry of their own, so an empty one does not show in a comparison.
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    out.emplace_back(std::filesystem::relative(it->path(), root).generic_string(), content.str());
  }
  // Directory iteration has no specified order; sorting lets two trees be compared directly.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace qelm::testing
