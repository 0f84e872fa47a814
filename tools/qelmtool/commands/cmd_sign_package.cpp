// qelmtool sign-package: signs an update folder as it stands.
#include <cstdio>
#include <memory>
#include <string>

#include "common/cli_parse.h"
#include "common/command_exit.h"
#include "common/device_folder.h"
#include "qelmtool/commands/commands.h"
#include "qelmtool/package/package_signing.h"

namespace qelm::tool {

namespace {

// Signs a folder with a secret key in three steps: check the folder, read the key, hand both to
// SignFolder. Each step runs only if the one before it succeeded, and every failure ends with the
// usage code. The success line names the key by its number, so that it can be matched with the
// keys a device holds.
constexpr char kCommand[] = "sign-package";

struct SignPackageOptions {
  std::string folder;
  std::string keyFile;
};

int Run(const SignPackageOptions& o) {
  if (std::optional<std::string> problem = FolderProblem(o.folder)) {
    return Fail(kCommand, *problem, kExitUsage);
  }
  SecretKey key;
  std::string error;
  // Read before SignFolder is called, so a missing or malformed key file ends the command with the
  // folder untouched.
  if (!ReadSecretKeyFile(o.keyFile, &key, &error)) return Fail(kCommand, error, kExitUsage);
  // The public key's name is derived from the path of the secret key file; no public key file is
  // asked for.
  const bool ok = SignFolder(o.folder, key, PublicNameFor(o.keyFile), &error);
  if (!ok) return Fail(kCommand, error, kExitUsage);
  std::printf("%s/%s: signed by key %s\n", o.folder.c_str(), kSignatureFile,
              KeyNumberHex(key.keyNumber.data()).c_str());
  return 0;
}

}  // namespace

CommandRun SetUpSignPackage(CLI::App& app) {
  app.description(
      "Signs an update folder: writes its SHA256.sig, the checksum list of every file in it (as "
      "sha256sum --tag writes it) signed with the secret key, the form signify -S -e makes. A "
      "device with update keys applies a package only when this signature is by one of them and "
      "every file it uses is listed with its content. Sign last: a file changed afterwards "
      "refuses the package. Anyone can check the folder with signify -C -p KEY.pub -x "
      "SHA256.sig inside it, or with qelmtool check --key KEY.pub.");
  // Shared with the lambda below, since the parser writes into it only after this function has
  // returned.
  auto o = std::make_shared<SignPackageOptions>();
  app.add_option("FOLDER", o->folder,
                 "the update folder (what goes into \\flashdisk\\TX90R-Update)")
      ->required();
  app.add_option("--key", o->keyFile,
                 "the secret key (a .sec file of qelmtool keygen or signify -G -n)")
      ->type_name("KEY.sec")
      ->required();
  return [o] { return Run(*o); };
}

}  // namespace qelm::tool
