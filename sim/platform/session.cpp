/*
 * Turns a device folder into a running session. Open checks the folder, loads its configuration,
 * opens the flash image and starts the device; a step that fails ends it with a null result and a
 * message. The session then joins the device to a host platform that works on the folder's fs, and
 * answers queries from the device's log and flash image. Finish closes the boot once, and the
 * destructor calls it if nobody has.
 */
#include "sim/session.h"

#include <system_error>

#include "sim/device.h"
#include "sim/platform/host_platform.h"

namespace qelm::sim {

namespace {

class SessionImpl final : public Session {
 public:
  SessionImpl(std::unique_ptr<Device> device, std::filesystem::path fsRoot)
      : device_(std::move(device)), platform_(*device_, std::move(fsRoot)) {}
  // Finish comes first because ReleaseAll empties the tables of handles and blocks that the leak
  // report reads. The release also covers a power cut, where nothing is reported.
  ~SessionImpl() override {
    Finish();
    platform_.ReleaseAll();
  }

  Platform& platform() override { return platform_; }

  void Finish() override {
    // A caller may finish early to read the violations; the destructor's call then does not report
    // the leaks a second time.
    if (finished_) return;
    finished_ = true;
    // After a power cut the boot simply stopped: what is open stays open.
    if (!device_->powerCut()) platform_.ReportLeaks();
    device_->Finish();
  }

  bool powerCut() const override { return device_->powerCut(); }
  std::vector<std::string> traceLinesWhere(const TraceFilter& keep) const override {
    return device_->log().ReadTrace(keep);
  }
  std::size_t traceLineCount() const override { return device_->log().traceLineCount(); }
  std::vector<Event> events() const override { return device_->log().ReadEvents(); }
  std::vector<std::string> violations() const override { return device_->log().violations(); }
  std::uint64_t mutatingOps() const override { return device_->ops(); }
  const NandImage& nand() const override { return device_->nandImage(); }
  std::size_t stackBytes() const override {
    return static_cast<std::size_t>(device_->config().device.stackKib) * 1024;
  }

 private:
  // Declared before platform_, which keeps a reference to the device: it is built first and
  // destroyed last.
  std::unique_ptr<Device> device_;
  host::HostPlatform platform_;
  bool finished_ = false;
};

// True when entry is a symbolic link whose target lies outside the device folder (or nowhere):
// the boot would then write outside the folder through it.
bool LeadsOutside(const std::filesystem::path& dir, const std::filesystem::path& entry) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a plain or missing entry gives false and is left
  // to the checks that come after.
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(entry, ec))) return false;
  // The folder is resolved as well, since it may itself be reached through a link and the two
  // paths are compared as text.
  const std::filesystem::path root = std::filesystem::canonical(dir, ec);
  if (ec) return true;
  const std::filesystem::path target = std::filesystem::canonical(entry, ec);
  if (ec) return true;
  return !host::IsBelow(target.native(), root.native());
}

}  // namespace

std::unique_ptr<Session> Session::Open(const std::filesystem::path& dir, const RunOptions& options,
                                       std::string* error) {
  // Stands in when the caller passes no error string, so that the steps below can write their
  // message without a test.
  std::string local;
  std::string& err = error != nullptr ? *error : local;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    err = std::filesystem::exists(dir, ec) ? dir.string() + " is not a folder"
                                           : "device folder " + dir.string() + " does not exist";
    return nullptr;
  }
  DeviceConfig cfg;
  if (!LoadDeviceConfig(dir, &cfg, &err)) return nullptr;
  const std::filesystem::path fs = dir / "fs";
  const std::filesystem::path img = dir / "nand.img";
  for (const std::filesystem::path& p : {fs, img}) {
    if (LeadsOutside(dir, p)) {
      err = p.string() +
            " is a symbolic link that leads out of the device folder; the boot changes nothing "
            "outside it";
      return nullptr;
    }
  }
  if (!std::filesystem::is_directory(fs, ec)) {
    err =
        std::filesystem::exists(fs, ec)
            ? fs.string() + " is not a folder (the device's file system is the folder fs)"
            : fs.string() + " is missing (make a device with: qelmtool init " + dir.string() + ")";
    return nullptr;
  }
  const std::filesystem::path fsRoot = std::filesystem::canonical(fs, ec);
  if (ec) {
    err = "cannot resolve " + fs.string() + ": " + ec.message();
    return nullptr;
  }
  // With a flashBase the image is opened over that base; otherwise it is opened with the block
  // count and bad blocks of the configuration. Either way this comes before cfg is moved into the
  // device.
  std::unique_ptr<NandImage> nand =
      options.flashBase == nullptr
          ? NandImage::Open(img, cfg.nand.blocks, cfg.nand.badBlocks, true, &err)
          : NandImage::OpenOver(img, *options.flashBase, options.flashHash, &err);
  if (nand == nullptr) return nullptr;
  auto device = std::make_unique<Device>(dir, std::move(cfg), options, std::move(nand));
  // No session exists until the device has started, so a failed start reports no leaks and calls
  // no Finish from here.
  if (!device->Start(&err)) return nullptr;
  return std::make_unique<SessionImpl>(std::move(device), fsRoot);
}

}  // namespace qelm::sim
