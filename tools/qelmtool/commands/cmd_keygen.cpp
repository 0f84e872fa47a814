// qelmtool keygen: a signify key pair for signing update packages.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "common/cli_parse.h"
#include "common/command_exit.h"
#include "qelmtool/commands/commands.h"
#include "qelmtool/package/package_signing.h"

namespace qelm::tool {

namespace {

constexpr char kCommand[] = "keygen";

// Creates file with text, refusing one that exists. The secret key is created with mode 0600
// from the start, so that it is never readable by others, not even for a moment.
bool WriteNewFile(const std::string& file, const std::string& text, mode_t mode,
                  std::string* error) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    *error = errno == EEXIST ? file + " exists; keygen never replaces a key"
                             : file + ": " + std::strerror(errno);
    return false;
  }
  bool ok = ::fchmod(fd, mode) == 0;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ::fsync(fd) == 0 && ok;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    *error = "cannot write " + file + ": " + std::strerror(errno);
    std::remove(file.c_str());
  }
  return ok;
}

struct KeygenOptions {
  std::string name;
};

int Run(const KeygenOptions& o) {
  const std::string pub = o.name + ".pub";
  const std::string sec = o.name + ".sec";
  std::error_code ec;
  for (const std::string& f : {pub, sec}) {
    if (std::filesystem::exists(std::filesystem::symlink_status(f, ec))) {
      return Fail(kCommand, f + " exists; keygen never replaces a key", kExitUsage);
    }
  }
  const std::string label = std::filesystem::path(o.name).filename().string();
  KeyFiles files = MakeKeyPair(label);
  std::string error;
  // A secret key that could not be written was removed by the writer; one that is never opened
  // (a file of its name made meanwhile) is somebody else's and stays.
  if (!WriteNewFile(sec, files.secretText, 0600, &error)) return Fail(kCommand, error, kExitUsage);
  if (!WriteNewFile(pub, files.publicText, 0644, &error)) {
    std::remove(sec.c_str());
    return Fail(kCommand, error, kExitUsage);
  }
  std::fprintf(stderr,
               "qelmtool keygen: warning: %s is an unencrypted secret key; it belongs offline, on "
               "the machine that signs packages, and nowhere else: whoever holds it can sign "
               "packages that every device trusting %s applies\n",
               sec.c_str(), pub.c_str());
  std::printf("%s  the public key: build devices with QELM_UPDATE_KEYS=%s\n", pub.c_str(),
              pub.c_str());
  std::printf("%s  the secret key (mode 0600): qelmtool sign-package FOLDER --key %s\n",
              sec.c_str(), sec.c_str());
  return 0;
}

}  // namespace

CommandRun SetUpKeygen(CLI::App& app) {
  app.description(
      "Makes a key pair for signing update packages, in signify's format: NAME.pub, the public "
      "key a device build trusts (QELM_UPDATE_KEYS) and a simulated device names in device.toml "
      "([update] keys), and NAME.sec, the secret key that signs (qelmtool sign-package, qelmtool "
      "package --sign, signify -S). The secret key is not encrypted: keep it offline, on the "
      "machine that signs and nowhere else. Neither file is ever replaced.");
  auto o = std::make_shared<KeygenOptions>();
  app.add_option("NAME", o->name, "the key pair's name, with a folder if wanted (keys/release)")
      ->required();
  return [o] { return Run(*o); };
}

}  // namespace qelm::tool
