/*
 * Runs one OS image file through the device's own signature check and BIN loader on a bare
 * simulated device in a scratch folder, and collects the outcomes with the trace lines of each
 * step. The image is copied into the update folder there, its device path is set in the shell
 * state, and both routines then run. A refused signature does not stop the load, so the verdict
 * covers both.
 */
#include "qelmtool/check/os_image_probe.h"

#include <string_view>
#include <system_error>

#include "common/trace_fragments.h"
#include "osupdate/bin_loader.h"
#include "osupdate/image_signature.h"
#include "qelmtool/check/check_steps.h"
#include "qelmtool/inspect/scratch_device.h"
#include "sim/boot/boot_run.h"
#include "sim/device_config.h"
#include "sim/device_init.h"
#include "sim/text_convert.h"

namespace qelm::tool {

namespace fs = std::filesystem;

// Keeps the host name only if it has 1 to 64 bytes of ASCII letters, digits, dots, underscores or
// hyphens. A name such as "X7nk r1.bin" contains a space and gets the fallback.
std::string DeviceFileName(const fs::path& file, const std::string& fallback) {
  const std::string name = file.filename().string();
  if (name.empty() || name.size() > 64 || name == "." || name == "..") return fallback;
  for (unsigned char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain) return fallback;
  }
  return name;
}

bool ProbeOsImage(const fs::path& file, OsImageVerdict* verdict, std::string* error) {
  std::unique_ptr<ScratchDir> scratch = ScratchDir::Make("qelmtool-bin", error);
  if (scratch == nullptr) return false;
  const fs::path device = scratch->path() / "device";
  sim::InitOptions init;
  init.blocks = sim::kMinBlocks;
  init.bare = true;
  if (!sim::InitDevice(device, init, error)) return false;

  const std::string name = DeviceFileName(file, "X7nk_image.bin");
  const fs::path folder = UpdateFolderOf(device);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec) fs::copy_file(file, folder / name, ec);
  if (ec) {
    *error = "cannot copy " + file.string() + " onto a simulated device: " + ec.message();
    return false;
  }

  std::unique_ptr<boot::BootRun> sim = boot::BootRun::Open(device, {}, error);
  if (sim == nullptr) return false;
  Context& ctx = sim->ctx();
  const std::u16string path = UpdateFolderPath() + u"\\" + sim::Utf8ToUtf16(name);
  // Must come before both calls below: the loader gets no path as an argument.
  if (!ctx.st.g_szImagePath.Copy(path.data(), path.size())) {
    *error = "the device path of " + name + " does not fit";
    return false;
  }

  std::size_t mark = sim->Mark();
  verdict->signatureAccepted = osupdate::CheckImageSignature(ctx, ctx.st.g_szImagePath.c_str());
  verdict->signatureTrace = sim->TraceSince(mark);

  // The RAM image as the update procedure prepares it: the whole window, zero-filled.
  std::vector<std::uint8_t> ramImage(osupdate::kRamImageSize, 0);
  // A fresh mark keeps the signature step's lines out of the load trace.
  mark = sim->Mark();
  verdict->loaded = osupdate::LoadBinImage(ctx, ramImage.data());
  verdict->loadTrace = sim->TraceSince(
      mark, [](std::string_view line) { return !Holds(line, TraceText::kBinRecord); });
  verdict->imageStart = ctx.st.g_dwImageStart;
  verdict->imageLength = ctx.st.g_dwImageLen;
  verdict->launchAddress = ctx.st.g_dwLaunchAddr;
  sim->End();
  // True means that the probe ran to its end; whether the image is acceptable is in the verdict.
  return true;
}

}  // namespace qelm::tool
