// The device step of `check --device`: what the device's own state means for the package, without
// a boot. Bad blocks are met by the writers themselves on the copy of the device; this step adds
// what its configuration and its TOC decide.
#include "nand/flash_driver.h"
#include "qelmtool/check/check_steps.h"
#include "toc/toc_storage.h"

namespace qelm::tool {

void CheckDeviceState(CheckRun& run, bool osUpdate, bool appData) {
  const sim::DeviceConfig& c = run.config;
  if (osUpdate && !c.nand.present) {
    run.Fault("flash-driver-missing", kPartDevice, "",
              "the device's flash driver DSK1: is missing ([nand] present = false): the OS "
              "update stops before it writes anything, and the device plays its failure cue");
  }
  if (osUpdate && !c.power.present) {
    run.Note(
        "the device's power driver PWR1: is missing ([power] present = false): OS-update mode "
        "cannot be switched and the restart after the OS update cannot be asked for");
  }
  if (appData && !c.braille.present) {
    run.Note(
        "the device has no braille display driver BRL1: ([braille] present = false): the "
        "application update runs the same, without showing its progress");
  }
  if (osUpdate && c.nand.present) {
    // The shell's own reading of the TOC, as the OS update does it before anything else.
    Context& ctx = run.sim.ctx();
    File flash;
    nand::OpenFlash(ctx, flash);
    if (flash.valid() && toc::TOC_Read(ctx, flash) == 0) {
      run.Note(
          "block 5 of the device holds no TOC the shell accepts: the OS update builds the "
          "default TOC in its place (serial and MAC come back from \\NAND\\K3_<serial>.sys when "
          "the device has one)");
    }
  }
}

}  // namespace qelm::tool
