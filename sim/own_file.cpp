#include "sim/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace qelm::sim {

namespace {

// The buffer is on the heap: this runs inside the shell's platform calls, on the simulated
// device's small stack.
bool CopyAll(int from, int to) {
  std::vector<char> piece(64 * 1024);
  char* const buf = piece.data();
  for (;;) {
    const ssize_t got = ::read(from, buf, piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = ::write(to, buf + put, static_cast<std::size_t>(got - put));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      put += n;
    }
  }
}

}  // namespace

bool HasOtherNames(const std::filesystem::path& path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link gives false, as does a missing file.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
}

bool OwnFile(const std::filesystem::path& path, bool keepContent) {
  const int old = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (old < 0) return false;
  struct stat st {};
  if (::fstat(old, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(old);
    return false;
  }
  if (st.st_nlink <= 1) {
    ::close(old);
    return true;
  }
  // The new file is made beside the old one, under a name no device path can have (a colon is
  // refused in device names), and renamed over it.
  const std::filesystem::path folder = path.parent_path();
  std::filesystem::path temp;
  int fresh = -1;
  // A name already taken gives EEXIST and the next number is tried; another error ends the search.
  for (int i = 0; fresh < 0 && i < 100; ++i) {
    temp = folder / (".own:" + std::to_string(::getpid()) + ":" + std::to_string(i) + ":" +
                     path.filename().string());
    fresh = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fresh < 0 && errno != EEXIST) break;
  }
  bool ok = fresh >= 0 && (!keepContent || CopyAll(old, fresh));
  if (ok) {
    // Set after the copy, since writing changes the modification time.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = ::fchmod(fresh, st.st_mode & 07777) == 0 && ::futimens(fresh, times) == 0;
  }
  if (fresh >= 0 && ::close(fresh) != 0) ok = false;
  ::close(old);
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok && fresh >= 0) ::unlink(temp.c_str());
  return ok;
}

}  // namespace qelm::sim
