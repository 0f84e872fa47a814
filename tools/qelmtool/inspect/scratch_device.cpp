/*
 * Makes temporary folders that vanish with their user, and fills them with copies of devices and
 * packages. ScratchDir::Make creates the folder and forks a guardian that blocks on a pipe. The
 * destructor removes the folder itself, or sends the keep byte, and then closes the pipe, so the
 * guardian has work left only when the destructor did not run. CopyFolder and ShareDeviceFolder
 * make the copies, and PlacePackage swaps a device's update folder, found through lookups that
 * ignore case.
 */
#include "qelmtool/inspect/scratch_device.h"

#include <linux/magic.h>
#include <signal.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "sim/text_convert.h"

namespace qelm::tool {

namespace fs = std::filesystem;

namespace {

constexpr char kKeep = 'K';

// Half the free space must exceed room: for 1 GiB asked, exactly 2 GiB free is not enough. Failure
// shows only in error, which Make tests.
fs::path ScratchBase(std::uintmax_t room, std::string* error) {
  const char* tmpdir = std::getenv("TMPDIR");
  if (room > 0 && (tmpdir == nullptr || *tmpdir == '\0')) {
    struct statfs st {};
    if (::statfs("/dev/shm", &st) == 0 && st.f_type == TMPFS_MAGIC &&
        static_cast<std::uintmax_t>(st.f_bavail) * static_cast<std::uintmax_t>(st.f_bsize) / 2 >
            room) {
      return "/dev/shm";
    }
  }
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) *error = "no temporary directory: " + ec.message();
  return base;
}

// The guardian: waits until every holder of the pipe's other end has gone, then removes the
// folder unless it was told to keep it. It ignores the signals that end the program, so that an
// interrupt typed at the terminal, which reaches the whole process group, does not end it too.
[[noreturn]] void Guard(const fs::path& dir, int pipeIn) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_IGN);
  const long open = ::sysconf(_SC_OPEN_MAX);
  // The child's own copy of the pipe's write end is among these; left open, it would keep the read
  // below from ever seeing the end of the pipe.
  for (int fd = 0; fd < (open > 0 ? open : 1024); ++fd) {
    if (fd != pipeIn) ::close(fd);
  }
  char c = 0;
  ssize_t n;
  // Blocks until a byte arrives or, with n == 0, the last write end is closed. Processes the
  // program starts inherit that end, hence the wait for them too.
  while ((n = ::read(pipeIn, &c, 1)) < 0 && errno == EINTR) {
  }
  if (n == 1 && c == kKeep) ::_exit(0);
  // A keep request may be followed by the end of the pipe; anything else means remove.
  std::error_code ignored;
  // After an ordinary destructor the folder is already gone, and remove_all then does nothing.
  fs::remove_all(dir, ignored);
  ::_exit(0);
}

}  // namespace

std::unique_ptr<ScratchDir> ScratchDir::Make(const std::string& prefix, std::string* error,
                                             std::uintmax_t room) {
  error->clear();
  const fs::path base = ScratchBase(room, error);
  if (!error->empty()) return nullptr;
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  // mkdtemp overwrites the six X's in place, so it needs a writable buffer ending in NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    *error = "cannot make a folder in " + base.string();
    return nullptr;
  }
  const fs::path dir(buffer.data());
  int fds[2];
  int guardian = -1;
  if (::pipe(fds) == 0) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[1]);
      Guard(dir, fds[0]);
    }
    ::close(fds[0]);
    guardian = fds[1];
    // Without a guardian the folder can still be used; its removal then rests on the destructor
    // alone.
    if (pid < 0) {
      ::close(fds[1]);
      guardian = -1;
    }
  }
  return std::unique_ptr<ScratchDir>(new ScratchDir(dir, guardian));
}

// The keep byte must be written before the close, since a pipe that ends without it means removal.
ScratchDir::~ScratchDir() {
  if (keep_) {
    if (guardian_ >= 0) (void)!::write(guardian_, &kKeep, 1);
  } else {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  if (guardian_ >= 0) ::close(guardian_);
}

bool CopyFolder(const fs::path& from, const fs::path& to, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(from, ec)) {
    *error = from.string() + " is not a folder";
    return false;
  }
  fs::create_directories(to, ec);
  if (!ec) fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    *error = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// Hard links cannot cross file systems, so to must lie on the one that holds from's files. A
// missing device.toml or nand.img is skipped, but a missing fs/ is an error.
bool ShareDeviceFolder(const fs::path& from, const fs::path& to, std::string* error) {
  std::error_code ec;
  fs::create_directories(to, ec);
  for (const char* name : {"device.toml", "nand.img"}) {
    if (!ec && fs::exists(from / name, ec)) fs::copy_file(from / name, to / name, ec);
  }
  if (!ec) {
    fs::copy(from / "fs", to / "fs", kShareTreeOptions, ec);
  }
  if (ec) {
    *error = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// When several entries differ only in case, the first one the directory yields wins, in no set
// order.
fs::path FindNoCase(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return {};
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (sim::AsciiEqualNoCase(e.path().filename().string(), name)) return e.path();
  }
  return {};
}

namespace {

fs::path ChildNoCase(const fs::path& dir, const std::string& name) {
  fs::path found = FindNoCase(dir, name);
  return found.empty() ? dir / name : found;
}

}  // namespace

fs::path FlashDiskOf(const fs::path& deviceDir) {
  return ChildNoCase(deviceDir / "fs", "flashdisk");
}

fs::path UpdateFolderOf(const fs::path& deviceDir) {
  return ChildNoCase(FlashDiskOf(deviceDir), "TX90R-Update");
}

fs::path NandVolumeOf(const fs::path& deviceDir) {
  return FindNoCase(deviceDir / "fs", "NAND");
}

bool PlacePackage(const fs::path& deviceDir, const fs::path& packageFolder, bool* replaced,
                  std::string* error) {
  std::error_code ec;
  const fs::path target = UpdateFolderOf(deviceDir);
  *replaced = fs::exists(fs::symlink_status(target, ec));
  // Looking up an absent target can leave ec set, which would pass for a failed removal below.
  ec.clear();
  if (*replaced) fs::remove_all(target, ec);
  if (ec) {
    *error = "cannot remove " + target.string() + ": " + ec.message();
    return false;
  }
  return CopyFolder(packageFolder, target, error);
}

}  // namespace qelm::tool
