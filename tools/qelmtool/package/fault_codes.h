// The stable codes of the faults check, try and the power-cut sweep report: one short kebab-case
// word per kind of fault, beside the sentence that tells it, so that a CI job can act on a fault
// without reading the sentence. The catalogue below is the one place a code is made; docs/faults.md
// lists the same codes with their meanings, and a test holds the two together.
//
// A new kind of fault is one line in kFaultCodes; the places that report it name the code as a
// literal, and a literal the catalogue does not hold does not compile.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

namespace qelm::tool {

struct FaultCodeInfo {
  const char* code;     // "crc-mismatch"
  const char* meaning;  // one line, for the list of codes
};

inline constexpr FaultCodeInfo kFaultCodes[] = {
    // The folder as a whole.
    {"nothing-to-apply", "the folder holds neither an OS image nor APP_DATA"},
    {"entry-unreadable", "a folder of the package cannot be read"},
    {"symbolic-link", "an entry of the package is a symbolic link"},
    {"special-file", "an entry of the package is neither a file nor a folder"},
    {"name-not-utf8", "a name in the package is not UTF-8 text"},
    {"name-refused-character", "a name holds a character the device's file system refuses"},
    {"names-differ-in-case", "two names in one folder differ only in letter case"},
    {"path-too-long", "the device path of an image does not fit the shell's path buffer"},
    {"file-unreadable", "a file of the package cannot be read"},
    // The choice of the image files.
    {"newer-name-not-chosen", "a name that looks newer is not the one the device chooses"},
    {"same-tag", "two image files of one kind have the same tag"},
    {"bootloader-without-os-image", "a bootloader without an OS image is never looked at"},
    {"second-image",
     "the package holds more than one image of one kind: one is written, the "
     "others are deleted unwritten"},
    // The bootloader.
    {"bootloader-updates-disabled", "the device's flash driver does not allow bootloader updates"},
    {"bootloader-empty", "the bootloader file is empty"},
    {"bootloader-larger-than-area", "the bootloader is larger than blocks 0 to 4 hold"},
    {"bootloader-larger-than-ram-image", "the bootloader is larger than the RAM image"},
    {"crc-sidecar-missing", "the bootloader has no CRC sidecar"},
    {"crc-mismatch", "the CRC sidecar does not hold the bootloader's value"},
    {"crc-check-fails", "the shell's CRC check of the bootloader fails for another reason"},
    {"bootloader-writer-refuses", "the bootloader writer writes nothing of the file"},
    {"bootloader-not-written", "a boot did not write the package's bootloader"},
    // The OS image.
    {"no-signature-trailer", "the OS image has no signature trailer"},
    {"wrong-company-tag", "the trailer's company tag is not this build's"},
    {"wrong-product-tag", "the trailer's product tag is not this build's"},
    {"signature-check-fails", "the shell's signature check fails for another reason"},
    {"not-a-bin-image", "the OS image does not begin with the BIN sync bytes"},
    {"bin-header-cut-short", "the OS image ends inside its BIN header"},
    {"bin-wrong-start", "the BIN image does not start where the loader accepts it"},
    {"bin-too-long", "the BIN image declares more bytes than the RAM image holds"},
    {"bin-record-cut-short", "the file ends inside a BIN record's data"},
    {"bin-record-outside-ram-image", "a BIN record lies outside the RAM image"},
    {"bin-record-outside-image", "a BIN record lies outside the image its header declares"},
    {"bin-record-checksum", "a BIN record's checksum is not the sum of its data"},
    {"bin-not-terminated", "the BIN image ends without a terminating record"},
    {"bin-refused", "the BIN loader refuses the image for another reason"},
    {"os-image-writer-refuses", "the OS image writer writes nothing of the image"},
    {"os-image-not-written", "a boot did not write the package's OS image"},
    {"os-image-refused", "the device refused the OS image and played its firmware cue"},
    // The application data.
    {"app-data-not-a-folder", "APP_DATA is a file"},
    {"application-update-fails", "the application update fails when check runs it"},
    {"application-update-failed", "the application update of a boot failed"},
    {"main-program-missing", "APP_DATA/apps holds no ZunTask.exe"},
    // The signature of the package, against the keys a device holds.
    {"unsigned", "the package holds no SHA256.sig, and the device's keys ask for one"},
    {"signature-file-too-large", "SHA256.sig is larger than the device reads"},
    {"signature-malformed", "SHA256.sig is no signify signature with its message"},
    {"signature-unknown-key", "the package is signed by a key the device does not hold"},
    {"signature-bad", "the signature does not verify with the key it names"},
    {"checksum-list-malformed", "a line of the signed checksum list is refused"},
    {"file-unlisted", "a file the device would use is not in the signed list"},
    {"file-changed", "a file's content is not the one the signed list holds"},
    {"file-listed-missing", "a file the signed list names is not in the package"},
    {"package-refused", "the device refused the package for its signature"},
    // The device and the boot.
    {"flash-driver-missing", "the device has no flash driver"},
    {"power-cut", "the device's own fault plan cut the power during the boot"},
    {"failure-cue", "the device played its update-failure cue"},
    {"program-start-failed", "the start of a program failed"},
    {"no-program-started", "the boot started no program"},
    {"device-rule-broken", "the simulated device reports a violation of its rules"},
    // What a power cut and the recovery boot after it leave.
    {"nand-tree-mixed", "a folder of \\NAND is neither the old nor the new tree"},
    {"bootloader-mixed", "blocks 0 to 4 hold neither the old nor the new bootloader"},
    {"os-update-lost", "the old OS image stays, but the package's OS image is gone"},
    {"os-image-blocks-differ", "the TOC records the new OS image over blocks that differ from it"},
    {"toc-lost", "block 5 holds no valid TOC"},
    {"toc-mixed",
     "the TOC records the OS image, but the rest of it is neither the old nor the new"},
    {"identity-lost", "the TOC records the OS image, but the serial number and MAC are gone"},
    {"os-image-mixed", "the TOC and the OS image blocks are neither old nor new"},
    {"update-folder-stays", "the update folder is still on the flash disk"},
    {"boot-not-repeatable", "a boot ended before the operation a cut was planned for"},
    {"cut-not-tried", "the sweep could not stop the boot right before the operation"},
    {"recovery-crashed", "the recovery boot after a cut did not run to its end"},
};

inline constexpr std::size_t kFaultCodeCount = std::size(kFaultCodes);

// One code of the catalogue.
class FaultCode {
 public:
  // From a literal at the place that reports the fault; a code the catalogue does not hold stops
  // the build there.
  consteval FaultCode(const char* code) : index_(IndexOf(code)) {}  // NOLINT: implicit on purpose

  // A code read back (from a JSON result or a worker's pipe); nothing when the catalogue does not
  // hold it.
  static std::optional<FaultCode> Find(std::string_view code) {
    for (std::size_t i = 0; i < kFaultCodeCount; ++i) {
      if (code == kFaultCodes[i].code) return FaultCode(i);
    }
    return std::nullopt;
  }

  [[nodiscard]] constexpr const char* text() const { return kFaultCodes[index_].code; }
  bool operator==(const FaultCode&) const = default;

 private:
  constexpr explicit FaultCode(std::size_t index) : index_(index) {}

  static consteval std::size_t IndexOf(const char* code) {
    for (std::size_t i = 0; i < kFaultCodeCount; ++i) {
      if (std::string_view(code) == kFaultCodes[i].code) return i;
    }
    throw "not a code of kFaultCodes (tools/qelmtool/package/fault_codes.h)";
  }

  std::size_t index_;
};

// Every code is kebab-case and appears once.
constexpr bool FaultCodesWellFormed() {
  for (std::size_t i = 0; i < kFaultCodeCount; ++i) {
    const std::string_view c = kFaultCodes[i].code;
    if (c.empty() || c.front() == '-' || c.back() == '-') return false;
    char last = 0;
    for (const char ch : c) {
      const bool lower = ch >= 'a' && ch <= 'z';
      const bool digit = ch >= '0' && ch <= '9';
      if (!(lower || digit || ch == '-') || (ch == '-' && last == '-')) return false;
      last = ch;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (c == kFaultCodes[j].code) return false;
    }
  }
  return true;
}
static_assert(FaultCodesWellFormed(), "fault codes are kebab-case and unique");

}  // namespace qelm::tool
