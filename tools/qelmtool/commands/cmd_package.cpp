// qelmtool package: lays out an update folder under the names the shell looks for.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/cli_parse.h"
#include "common/command_exit.h"
#include "common/device_folder.h"
#include "common/file_bytes.h"
#include "common/text_format.h"
#include "qelmtool/commands/commands.h"
#include "qelmtool/inspect/scratch_device.h"
#include "qelmtool/package/package_format.h"
#include "qelmtool/package/package_layout.h"
#include "qelmtool/package/package_signing.h"
#include "qelmtool/package/package_tree.h"

namespace qelm::tool {

namespace fs = std::filesystem;

namespace {

constexpr char kCommand[] = "package";

// Six digits, year to day: fixed width, so that a later package's tag is also the greater one in
// the shell's character-by-character comparison.
std::string DateTag() {
  // The day is taken in UTC, so the default tag does not depend on the time zone of the machine.
  // Two packages made on the same day get the same default tag; tell them apart with --tag.
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buf[16];
  std::strftime(buf, sizeof buf, "%y%m%d", &utc);
  return buf;
}

struct Inputs {
  std::string out;
  std::string os;
  std::string eboot;
  std::string appData;
  std::string tag;
  std::string signKey;  // the secret key that signs the folder, or nothing
  bool force = false;
};

// Compares the first prefix.size() characters without regard to case: "x7NK_a.bin" starts with
// "X7nk_", while "X7n" is too short and fails before the loop, which would otherwise read past its
// end.
bool StartsWithNoCase(const std::string& name, const std::string& prefix) {
  if (name.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // The casts matter: std::tolower is undefined for negative values, which a plain char holds
    // for bytes above 0x7F where char is signed.
    if (std::tolower(static_cast<unsigned char>(name[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// A folder made by this command: image files, APP_DATA and its signature, nothing else.
bool LooksLikeUpdateFolder(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(dir, ec))) return false;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (!StartsWithNoCase(name, kOsPrefix) && !StartsWithNoCase(name, kBootPrefix) &&
        !StartsWithNoCase(name, kAppDataFolder) && name != kSignatureFile)
      return false;
  }
  return !ec;
}

// Also true when both paths are the same folder. weakly_canonical resolves links and dots in the
// part that exists and normalises the rest, so an output folder that is still to be made can be
// compared too.
bool Inside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(fs::absolute(inner), ec);
  const fs::path b = fs::weakly_canonical(fs::absolute(outer), ec);
  // The comparison goes by path component, not by character: /a/b/c lies inside /a/b because all
  // of the outer path is used up, while /a/bc does not, because "bc" differs from "b".
  auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return ib == b.end();
}

// Everything that can be judged before a byte is written; exit code, or 0 to go on.
int Validate(const Inputs& in, std::vector<std::uint8_t>* osBytes,
             std::vector<std::uint8_t>* bootBytes, SecretKey* key) {
  std::string error;
  if (!in.signKey.empty() && !ReadSecretKeyFile(in.signKey, key, &error)) {
    return Fail(kCommand, error, kExitUsage);
  }
  if (!in.eboot.empty() && in.os.empty()) {
    // The shell looks at the bootloader only in the course of an OS update.
    return Fail(kCommand,
                "--eboot needs --os: the shell writes a bootloader only together with an OS image",
                kExitUsage);
  }
  if (in.os.empty() && in.appData.empty()) {
    return Fail(kCommand, "nothing to package: give --os and/or --app-data", kExitUsage);
  }
  if (!in.os.empty() && !ValidTag(in.tag, &error)) return Fail(kCommand, error, kExitUsage);

  if (!in.os.empty()) {
    if (!ReadBytes(in.os, osBytes, &error)) return Fail(kCommand, error, kExitUsage);
    if (!package::ParseBin(*osBytes).syncOk) {
      return Fail(kCommand, in.os + " is not a BIN image (it does not begin with \"B000FF\\n\")",
                  kExitUsage);
    }
  }
  if (!in.eboot.empty()) {
    if (!ReadBytes(in.eboot, bootBytes, &error)) return Fail(kCommand, error, kExitUsage);
    if (bootBytes->empty()) return Fail(kCommand, in.eboot + " is empty", kExitFault);
    if (bootBytes->size() > kBootloaderAreaBytes) {
      return Fail(kCommand,
                  Format("%s has %s bytes, more than the bootloader area holds (%s bytes: 16 KiB "
                         "in block 0 and four blocks of 128 KiB); the rest would not be written",
                         in.eboot.c_str(), Grouped(bootBytes->size()).c_str(),
                         Grouped(kBootloaderAreaBytes).c_str()),
                  kExitFault);
    }
  }
  if (!in.appData.empty()) {
    if (std::optional<std::string> problem = FolderProblem(in.appData)) {
      return Fail(kCommand, *problem, kExitUsage);
    }
    const std::vector<TreeProblem> problems = TreeProblems(in.appData, kAppDataFolder);
    for (const TreeProblem& p : problems) Fail(kCommand, p.what, kExitFault);
    if (!problems.empty()) return kExitFault;
  }

  std::error_code ec;
  if (fs::exists(fs::symlink_status(in.out, ec))) {
    const bool emptyFolder = fs::is_directory(in.out, ec) && fs::is_empty(in.out, ec);
    if (!emptyFolder && !in.force) {
      return Fail(kCommand, in.out + " exists and is not empty (use --force to replace it)",
                  kExitUsage);
    }
    if (!emptyFolder && !LooksLikeUpdateFolder(in.out)) {
      // --force replaces an earlier package, never a folder that holds anything else.
      return Fail(kCommand, in.out + " holds entries no update folder has; not replacing it",
                  kExitUsage);
    }
  }
  if (!in.appData.empty() && (Inside(in.out, in.appData) || Inside(in.appData, in.out))) {
    return Fail(kCommand, "the output folder and --app-data " + in.appData + " must not overlap",
                kExitUsage);
  }
  return 0;
}

bool WriteNew(const fs::path& file, const std::vector<std::uint8_t>& bytes, std::string* error) {
  return WriteBytesAtomically(file, bytes, error);
}

// The whole folder is built beside its place and moved there at the end, so that a failure never
// leaves half a package under the name a person will copy onto a device.
int Build(const Inputs& in, const std::vector<std::uint8_t>& osBytes,
          const std::vector<std::uint8_t>& bootBytes, const SecretKey& key) {
  const fs::path out = fs::absolute(in.out);
  const fs::path staging = out.parent_path() / ("." + out.filename().string() + ".partial");
  std::error_code ec;
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (ec)
    return Fail(kCommand, "cannot create " + staging.string() + ": " + ec.message(), kExitUsage);

  std::string error;
  bool ok = true;
  if (!in.os.empty()) ok = WriteNew(staging / OsImageName(in.tag), osBytes, &error);
  if (ok && !in.eboot.empty()) {
    ok = WriteNew(staging / BootloaderName(in.tag), bootBytes, &error) &&
         WriteNew(staging / (BootloaderName(in.tag) + kSidecarSuffix),
                  package::CrcSidecar(bootBytes), &error);
  }
  if (ok && !in.appData.empty()) {
    ok = CopyFolder(in.appData, staging / kAppDataFolder, &error);
  }
  // The signature is made last, over the files as they now lie in the folder.
  if (ok && !in.signKey.empty()) ok = SignFolder(staging, key, PublicNameFor(in.signKey), &error);
  if (ok) {
    fs::remove_all(out, ec);
    if (!ec) fs::rename(staging, out, ec);
    if (ec) {
      error = "cannot move the package into " + out.string() + ": " + ec.message();
      ok = false;
    }
  }
  if (!ok) {
    fs::remove_all(staging, ec);
    return Fail(kCommand, error, kExitUsage);
  }
  return 0;
}

void PrintLayout(const Inputs& in, const std::vector<std::uint8_t>& osBytes,
                 const std::vector<std::uint8_t>& bootBytes) {
  std::printf("%s/  (copy it onto the device as %s)\n", in.out.c_str(), kUpdateFolderDevicePath);
  if (!in.os.empty()) {
    std::printf("  %-28s %12s bytes  OS image from %s\n", OsImageName(in.tag).c_str(),
                Grouped(osBytes.size()).c_str(), in.os.c_str());
    if (!package::LooksLikeTrailer(osBytes)) {
      std::fprintf(stderr,
                   "qelmtool package: warning: %s has no signature trailer (qelmtool sign); the "
                   "shell would refuse it\n",
                   in.os.c_str());
    }
  }
  if (!in.eboot.empty()) {
    std::printf("  %-28s %12s bytes  bootloader from %s\n", BootloaderName(in.tag).c_str(),
                Grouped(bootBytes.size()).c_str(), in.eboot.c_str());
    std::printf("  %-28s %12s bytes  its CRC sidecar\n",
                (BootloaderName(in.tag) + kSidecarSuffix).c_str(), "4");
  }
  if (!in.appData.empty()) {
    std::printf("  %-28s %12s        application data from %s\n",
                (std::string(kAppDataFolder) + "/").c_str(), "", in.appData.c_str());
  }
  if (!in.signKey.empty()) {
    std::printf("  %-28s %12s        the signed checksum list of the files above, by %s\n",
                kSignatureFile, "", in.signKey.c_str());
  }
  if (in.tag.size() > kTagCharacters && !in.os.empty()) {
    std::fprintf(stderr,
                 "qelmtool package: note: only the first %zu characters of the tag ('%s') take "
                 "part in the choice of the newest image\n",
                 kTagCharacters, in.tag.substr(0, kTagCharacters).c_str());
  }
  std::printf("next: qelmtool check %s\n", in.out.c_str());
}

}  // namespace

CommandRun SetUpPackage(CLI::App& app) {
  app.description(
      "Lays out an update folder: the OS image as X7nk_<TAG>.bin, the bootloader as "
      "X7boot_<TAG>.nb0 with its CRC sidecar, the application data as APP_DATA/. The folder "
      "goes onto the device as \\flashdisk\\TX90R-Update.");
  auto in = std::make_shared<Inputs>();
  in->tag = DateTag();
  app.add_option("-o,--output", in->out, "the update folder to make")
      ->required()
      ->type_name("FOLDER");
  app.add_option("--os", in->os, "a signed OS image (BIN with trailer)")->type_name("FILE");
  app.add_option("--eboot", in->eboot, "a bootloader image (raw, at most 540,672 bytes)")
      ->type_name("FILE");
  app.add_option("--app-data", in->appData,
                 "a folder holding apps/, zunhelp/, manual/ and/or sound/")
      ->type_name("DIR");
  app.add_option("--tag", in->tag, "the tag in the file names (default: today as YYMMDD)")
      ->capture_default_str()
      ->type_name("TAG");
  app.add_option("--sign", in->signKey,
                 "sign the folder with this secret key (KEY.sec of qelmtool keygen): its "
                 "SHA256.sig, made last")
      ->type_name("KEY.sec");
  app.add_flag("--force", in->force, "replace an existing output folder");

  return [in] {
    std::vector<std::uint8_t> osBytes;
    std::vector<std::uint8_t> bootBytes;
    SecretKey key;
    int code = Validate(*in, &osBytes, &bootBytes, &key);
    if (code == 0) code = Build(*in, osBytes, bootBytes, key);
    if (code != 0) return code;
    PrintLayout(*in, osBytes, bootBytes);
    return 0;
  };
}

}  // namespace qelm::tool
