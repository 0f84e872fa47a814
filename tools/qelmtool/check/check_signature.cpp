// The signature step of the check, first as on the device: SHA256.sig read and verified with the
// device's own readers and Ed25519 verification against the keys given, and every file a device
// would use held against its list over the throwaway device, by the shell's own hashing. Unlike
// the device, which stops at the first fault, the check names every file that is missing,
// unlisted or changed.
#include <algorithm>
#include <cstring>
#include <system_error>

#include "common/file_bytes.h"
#include "common/text_format.h"
#include "core/update_folder.h"
#include "crypto/ed25519.h"
#include "osupdate/crc_check.h"
#include "osupdate/newest_image.h"
#include "osupdate/update_source.h"
#include "platform/handles.h"
#include "qelmtool/check/check_steps.h"
#include "qelmtool/inspect/scratch_device.h"
#include "qelmtool/package/package_layout.h"
#include "qelmtool/package/package_signing.h"
#include "signature/checksum_list.h"
#include "signature/listed_files.h"
#include "signature/package_manifest.h"
#include "signature/signify_format.h"
#include "sim/device_text.h"
#include "sim/text_convert.h"

namespace qelm::tool {

namespace fs = std::filesystem;

namespace {

// Starts with a semicolon because it is glued to the end of a finished fault sentence; each fault
// this step raises ends with it.
constexpr char kRefuses[] =
    "; a device with these keys refuses the package and writes nothing of it";

// A file of the package as the check looks at it: its path relative to the folder (as the list
// spells it) and the device path the shell opens.
struct PackageFile {
  // Forward slashes, with no leading separator, for example APP_DATA/a.txt.
  std::string rel;
  // Absolute, with backslashes, so it can go to the device's search and hashing calls unchanged.
  std::u16string device;
};

// Turns the list's spelling into the device's: APP_DATA/a.txt becomes
// \flashdisk\TX90R-Update\APP_DATA\a.txt. RelOf is the way back.
std::u16string DevicePathOf(const std::string& rel) {
  std::string backslashed = rel;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  return UpdateFolderPath() + u"\\" + sim::Utf8ToUtf16(backslashed);
}

// The path must begin with the update folder and a backslash: that many characters are cut off by
// length, without comparing them.
std::string RelOf(const std::u16string& devicePath) {
  const std::u16string folder = UpdateFolderPath() + u"\\";
  std::string rel = sim::Utf16ToUtf8(devicePath.substr(folder.size()));
  std::replace(rel.begin(), rel.end(), '\\', '/');
  return rel;
}

// The newest file of a pattern, as the OS update will choose it; nothing when none matches.
std::optional<PackageFile> Chosen(Context& ctx, const char16_t* pattern) {
  // This one buffer carries the search pattern in and the chosen file's full path out, so an empty
  // buffer after the call means that nothing matched.
  PathBuffer path;
  const std::u16string folder = UpdateFolderPath();
  if (!path.Assign(folder.c_str(), pattern)) return std::nullopt;
  osupdate::ChooseNewestImage(ctx, path, folder.c_str());
  if (path.empty()) return std::nullopt;
  const std::u16string device(sim::ViewOf(path));
  return PackageFile{RelOf(device), device};
}

// A directory of that name does not count as a file. The attributes are read only after a valid
// search, since data is not initialised before the search fills it.
bool DeviceFileExists(Context& ctx, const std::u16string& path) {
  FindData data;
  const Search search(ctx.pf, ctx.pf.findFirstFile(path.c_str(), &data));
  return search.valid() && (data.attributes & kAttrDirectory) == 0;
}

// Every file the updates would use: the chosen OS image, bootloader and sidecar in an OS update,
// and every file below APP_DATA.
std::vector<PackageFile> UsedFiles(CheckRun& run, bool osUpdate) {
  Context& ctx = run.sim.ctx();
  std::vector<PackageFile> used;
  // Order matters here: the sidecar's name is the chosen bootloader's path plus a suffix, so it
  // can only be looked for once a bootloader was chosen. A bootloader without a sidecar is
  // accepted at this point, and the list decides whether one was expected.
  if (osUpdate) {
    if (auto os = Chosen(ctx, osupdate::kOsImagePattern)) used.push_back(*os);
    if (auto boot = Chosen(ctx, osupdate::kEbootImagePattern)) {
      used.push_back(*boot);
      const std::u16string sidecar = boot->device + osupdate::kSidecarSuffix;
      if (DeviceFileExists(ctx, sidecar)) used.push_back({RelOf(sidecar), sidecar});
    }
  }
  const fs::path appData = FindNoCase(run.package, kAppDataFolder);
  std::error_code ec;
  if (!appData.empty() && fs::is_directory(appData, ec)) {
    std::vector<std::string> rels;
    for (auto it = fs::recursive_directory_iterator(appData, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (it->is_regular_file(ec)) {
        // The prefix is spelled as kAppDataFolder has it, not as the host folder found above is
        // spelled, so these paths start alike on every host.
        rels.push_back(std::string(kAppDataFolder) + "/" +
                       fs::relative(it->path(), appData, ec).generic_string());
      }
    }
    // Directory iteration has no defined order; sorting keeps the order of the reported faults the
    // same from run to run.
    std::sort(rels.begin(), rels.end());
    for (const std::string& rel : rels) used.push_back({rel, DevicePathOf(rel)});
  }
  return used;
}

// Gives the key number in hex, followed by the source of the first key that has it, or the number
// alone when no given key matches.
std::string KeyName(const std::vector<CheckKey>& keys, const std::uint8_t* number) {
  for (const CheckKey& k : keys) {
    if (std::memcmp(k.key.keyNumber, number, kKeyNumberSize) == 0) {
      return KeyNumberHex(number) + " (" + k.source + ")";
    }
  }
  return KeyNumberHex(number);
}

// Each text is the rest of a sentence that ReadSignature opens with "line N of" and the file name,
// so it has to start with a verb. Fault codes without a case of their own get the line format
// text.
std::string ListFaultText(signature::ListFault fault) {
  switch (fault) {
    case signature::kPathUnsafe:
      return "lists a path a device does not take (absolute, with \".\" or \"..\", an empty part, "
             "a "
             "backslash, a wildcard or another character no file name on the device holds, or "
             "not UTF-8)";
    case signature::kPathTooLong:
      return "lists a path too long for the device below " + std::string(kUpdateFolderDevicePath);
    case signature::kPathRepeated:
      return "lists a path a second time (letter case aside, as the flash disk ignores it)";
    default:
      return "is no line \"SHA256 (path) = <64 hex digits>\" ended by a line feed";
  }
}

// The signature file read and verified; the list's entries (pointing into file) on success.
bool ReadSignature(CheckRun& run, const std::vector<CheckKey>& keys,
                   const std::vector<std::uint8_t>& file,
                   std::vector<signature::ListedFile>* entries) {
  // The stages build on each other: size, form, key, signature, list. The first that fails adds
  // one fault and returns false, so the list is not parsed until its bytes have been verified. A
  // file of exactly the maximum size still passes.
  if (file.size() > signature::kMaxSignatureFileSize) {
    run.Fault("signature-file-too-large", kPartSignature, kSignatureFile,
              Format("%s has %s bytes, more than the %s a device reads%s", kSignatureFile,
                     Grouped(file.size()).c_str(),
                     Grouped(signature::kMaxSignatureFileSize).c_str(), kRefuses));
    return false;
  }
  signature::EmbeddedSignature sig{};
  if (!signature::ParseEmbeddedSignature(file.data(), file.size(), &sig)) {
    run.Fault("signature-malformed", kPartSignature, kSignatureFile,
              std::string(kSignatureFile) +
                  " is no signify signature with its message (what signify -S -e and qelmtool "
                  "sign-package write)" +
                  kRefuses);
    return false;
  }
  // The key number is only a label that selects which public key to try; a match proves nothing
  // until the Ed25519 verification below succeeds.
  const CheckKey* key = nullptr;
  for (const CheckKey& k : keys) {
    if (std::memcmp(k.key.keyNumber, sig.line.keyNumber, kKeyNumberSize) == 0) key = &k;
  }
  if (key == nullptr) {
    run.Fault("signature-unknown-key", kPartSignature, kSignatureFile,
              "signed by key " + KeyNumberHex(sig.line.keyNumber) +
                  ", which is not among the keys given" + kRefuses);
    return false;
  }
  // Zero means that the signature does not match. It covers the message bytes exactly as they
  // stand in the file, so even a changed line ending in the list makes it fail.
  if (crypto::Ed25519Verify(sig.line.signature, sig.message, sig.messageSize, key->key.publicKey) ==
      0) {
    run.Fault("signature-bad", kPartSignature, kSignatureFile,
              "the signature by key " + KeyName(keys, sig.line.keyNumber) +
                  " does not verify: the list or the signature changed after signing" + kRefuses);
    return false;
  }
  run.Line("signature: valid, by key " + KeyName(keys, sig.line.keyNumber));
  const std::size_t capacity = signature::MaxListedFiles(sig.message, sig.messageSize);
  // One element more than the capacity told to the reader, so data() has storage behind it even
  // when the capacity is 0. The surplus is cut off once the real count is known.
  entries->resize(capacity + 1);
  std::size_t count = 0;
  // Longest relative path that still fits a device path buffer: the whole size less the
  // terminator, the folder and one backslash. With a kMaxPath of 260 and the 23 characters of
  // \flashdisk\TX90R-Update, that is 260 - 1 - 23 - 1 = 235.
  const std::size_t maxUnits = kMaxPath - 1 - UpdateFolderPath().size() - 1;
  const signature::ListReading reading = signature::ReadChecksumList(
      sig.message, sig.messageSize, maxUnits, entries->data(), capacity, &count);
  if (reading.fault != signature::kListRead) {
    // The comment and the signature lines come before the list.
    run.Fault("checksum-list-malformed", kPartSignature, kSignatureFile,
              Format("line %u of %s ", reading.line + 2, kSignatureFile) +
                  ListFaultText(reading.fault) + kRefuses);
    return false;
  }
  entries->resize(count);
  return true;
}

}  // namespace

// Compares in both directions: first each file the updates would use is looked up in the list and
// hashed, then each list entry not met that way is looked up on the device. Failures before the
// comparison end the step, while faults within it accumulate so that one run reports them
// together.
void CheckSignature(CheckRun& run, const std::vector<CheckKey>& keys, bool osUpdate) {
  const fs::path sigFile = run.package / kSignatureFile;
  std::error_code ec;
  const bool present = fs::exists(sigFile, ec);
  // Without keys nothing can be verified, so a signature file only earns a note, and its absence
  // is not mentioned at all.
  if (keys.empty()) {
    if (present) {
      run.Note(std::string(kSignatureFile) +
               " is not checked: no key was given (--key KEY.pub, or a --device with [update] "
               "keys); a device without update keys ignores it");
    }
    return;
  }
  if (!present) {
    run.Fault("unsigned", kPartSignature, kSignatureFile,
              std::string("unsigned: the folder holds no ") + kSignatureFile + kRefuses);
    return;
  }
  // Owns the bytes that the list entries point into, so it must stay alive and unmodified until
  // the last entry has been used.
  std::vector<std::uint8_t> file;
  std::string error;
  if (!ReadBytes(sigFile, &file, &error)) {
    run.Fault("file-unreadable", kPartSignature, kSignatureFile, error + kRefuses);
    return;
  }
  std::vector<signature::ListedFile> entries;
  if (!ReadSignature(run, keys, file, &entries)) return;

  Context& ctx = run.sim.ctx();
  // The report is shared with the other steps and may already hold faults; the closing line must
  // depend only on those added from here on.
  const std::size_t before = run.report.faults.size();
  std::vector<bool> seen(entries.size(), false);
  // One read buffer reused for all files, which are hashed piece by piece instead of being loaded
  // whole.
  std::vector<std::uint8_t> piece(signature::kHashPiece);
  for (const PackageFile& f : UsedFiles(run, osUpdate)) {
    // The lookup takes the part after the folder and its backslash, still in device spelling. For
    // \flashdisk\TX90R-Update\APP_DATA\a.txt, 38 characters long, it starts at offset 24 and has
    // 38 - 23 - 1 = 14 characters.
    const signature::ListedFile* e = signature::FindListed(
        entries.data(), entries.size(), f.device.data() + UpdateFolderPath().size() + 1,
        f.device.size() - UpdateFolderPath().size() - 1);
    if (e == nullptr) {
      run.Fault("file-unlisted", kPartSignature, f.rel,
                f.rel + " is not listed, and the device would use it" + kRefuses);
      continue;
    }
    // The entry's distance from the start of the array is its index. It is marked before hashing,
    // so a file that proves unreadable or changed is not looked up again as possibly missing.
    seen[static_cast<std::size_t>(e - entries.data())] = true;
    std::uint8_t digest[crypto::kSha256Size];
    if (!signature::HashFile(ctx, f.device.c_str(), piece.data(), piece.size(), digest)) {
      run.Fault("file-unreadable", kPartSignature, f.rel, f.rel + " cannot be read" + kRefuses);
    } else if (std::memcmp(digest, e->digest, sizeof digest) != 0) {
      run.Fault("file-changed", kPartSignature, f.rel,
                f.rel + " changed: its content is not the listed one" + kRefuses);
    }
  }
  // What remains is listed but not used by these updates, such as an OS image when osUpdate is
  // false. Such a file only has to exist; its content is not hashed.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string rel(entries[i].path, entries[i].pathSize);
    if (seen[i]) continue;
    if (!DeviceFileExists(ctx, DevicePathOf(rel))) {
      run.Fault("file-listed-missing", kPartSignature, rel,
                rel + " is listed but missing" + kRefuses);
    }
  }
  // The number printed counts list entries, which can be more than the files that were hashed.
  if (run.report.faults.size() == before) {
    run.Line(Format("  every file the device uses is listed with its content (%s listed)",
                    Grouped(entries.size()).c_str()));
  }
}

}  // namespace qelm::tool
