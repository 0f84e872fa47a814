// A fresh simulated device for one test, in a folder of its own that is removed afterwards
// (kept when QELM_KEEP_TEST_DEVICES is set in the environment).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/shell_state.h"
#include "sim/boot/boot_run.h"
#include "sim/device_init.h"
#include "sim/session.h"
#include "support/scratch_folder.h"

namespace qelm::testing {

class DeviceFixture {
 public:
  explicit DeviceFixture(const sim::InitOptions& options = {});
  ~DeviceFixture();
  DeviceFixture(const DeviceFixture&) = delete;
  DeviceFixture& operator=(const DeviceFixture&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // Host path of a device path such as "\NAND\apps\a.txt" (spelled as given, no case folding).
  std::filesystem::path Host(const std::string& devicePath) const;

  // Preparing the device before a boot.
  void WriteFile(const std::string& devicePath, const std::string& bytes);
  void WriteFile(const std::string& devicePath, const std::vector<std::uint8_t>& bytes);
  void MakeDir(const std::string& devicePath);
  void SetReadOnly(const std::string& devicePath, bool readOnly = true);
  // Replaces device.toml with this text.
  void SetConfig(const std::string& toml);
  // Raw NAND access to nand.img (2056 bytes per page: data, then the spare record).
  std::vector<std::uint8_t> ReadPage(std::uint32_t page) const;
  void WritePage(std::uint32_t page, const std::vector<std::uint8_t>& bytes2056);

  // One boot with the boot runner: Start opens a session (failing the test when the folder is
  // unusable) and gives a fresh ShellState; Boot runs the whole entry routine and finishes;
  // Finish ends the boot (its checks, then the state is released).
  Context& Start(const sim::RunOptions& options = {});
  void Boot();
  void Finish();
  // Runs work (single routines on ctx()) on a thread with the device's stack, as Boot runs the
  // whole boot: a routine that would overflow the device's stack crashes the test.
  void OnDeviceStack(const std::function<void()>& work);

  // The session stays until the next Start; the context and the state only until Finish.
  sim::Session& session();
  // The boot runner of the current boot, for a test that puts a platform of its own between the
  // shell and the device (BootRun::UsePlatform) before Boot.
  boot::BootRun& run();
  Context& ctx();
  ShellState& state();

  // Of the current (or last finished) boot.
  std::vector<std::string> Trace() const;  // lines with their "\r\n" removed
  std::vector<sim::Event> Events() const;
  std::vector<sim::Event> Events(const std::string& kind) const;
  std::vector<std::string> Violations() const;

  // Files below a device folder, "relative/path" -> content, for comparing trees.
  std::vector<std::pair<std::string, std::string>> Tree(const std::string& devicePath) const;

 private:
  ScratchFolder folder_;  // goes last, after the boot has ended
  std::filesystem::path dir_;
  std::unique_ptr<boot::BootRun> run_;
};

}  // namespace qelm::testing
