/*
 * Writes a boot's debug lines and numbered JSON events to two files and reads them back from
 * there. Start has to succeed first; after that a record goes through Write, which counts its
 * bytes, and is flushed at once. Close ends the writing, but the descriptors for reading stay open
 * until the destructor, so ReadTrace and ReadEvents work before and after it. The byte counts tell
 * ReadMore where the written data ends, and irregular_ tells ReadTrace which lines cannot be found
 * by their newline.
 */
#include "sim/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace qelm::sim {

namespace {

// Opens path empty for writing without ever writing through a link: an existing regular file
// with no other names is truncated; a symbolic link, a file with other names or any other kind of
// entry is removed and a new file made in its place. -1 with errno on failure.
int OpenFresh(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
      // Opened for reading too, because Start reads the file back through a duplicate of this
      // descriptor. If the open fails, the entry is removed and replaced like any other.
      const int fd = ::open(path.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
      if (fd >= 0) return fd;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  }
  // O_EXCL makes the call fail if an entry has the name again by now, instead of opening it.
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
}

}  // namespace

EventLog::~EventLog() {
  Close();
  for (File* f : {&trace_, &events_}) {
    if (f->in >= 0) ::close(f->in);
    f->in = -1;
  }
}

bool EventLog::Start(const std::filesystem::path& logDir, const RunOptions& options,
                     std::string* error) {
  options_ = options;
  // Close sets closed_, so after a failed start the recording calls do nothing.
  auto fail = [&](const std::string& what) {
    if (error != nullptr) *error = what;
    Close();
    return false;
  };
  const std::filesystem::path tracePath = logDir / "trace.log";
  const std::filesystem::path eventsPath = logDir / "events.jsonl";
  // Everything that would stop the start is looked at before anything is changed.
  std::error_code ec;
  const std::filesystem::file_status dir = std::filesystem::symlink_status(logDir, ec);
  if (std::filesystem::is_symlink(dir)) {
    return fail(logDir.string() +
                " is a symbolic link; the record of a boot is written only inside the device "
                "folder (make it a folder)");
  }
  if (std::filesystem::exists(dir) && !std::filesystem::is_directory(dir)) {
    return fail(logDir.string() + " is not a folder");
  }
  for (const std::filesystem::path& p : {tracePath, eventsPath}) {
    if (std::filesystem::is_directory(std::filesystem::symlink_status(p, ec))) {
      return fail(p.string() + " is a folder; the boot writes its record there");
    }
  }
  // The result is not looked at: an existing folder is no error, and a folder that could not be
  // made shows up as a failed open just below.
  std::filesystem::create_directory(logDir, ec);
  for (auto [file, path] : {std::pair{&trace_, &tracePath}, std::pair{&events_, &eventsPath}}) {
    const int fd = OpenFresh(*path);
    if (fd < 0) return fail("cannot write " + path->string() + ": " + std::strerror(errno));
    // The duplicate shares its file offset with fd. ReadMore uses pread, which leaves that offset
    // alone, so reading in the middle of a boot does not move the place of the next write.
    file->in = ::dup(fd);
    file->out = ::fdopen(fd, "wb");
    if (file->in < 0 || file->out == nullptr) {
      // After a successful fdopen the FILE owns fd and Close releases it; only without a FILE must
      // fd be closed here.
      if (file->out == nullptr) ::close(fd);
      return fail("cannot write " + path->string() + ": " + std::strerror(errno));
    }
  }
  return true;
}

bool EventLog::Write(File& f, const char* data, std::size_t size) {
  if (f.out == nullptr) return false;
  const std::size_t put = std::fwrite(data, 1, size, f.out);
  f.bytes += put;
  return put == size;
}

void EventLog::Trace(const std::string& line) {
  if (closed_) return;
  const std::uint64_t start = trace_.bytes;
  Write(trace_, line.data(), line.size());
  std::fflush(trace_.out);
  ++traceLines_;
  const bool regular = !line.empty() && line.back() == '\n' &&
                       std::memchr(line.data(), '\n', line.size() - 1) == nullptr;
  if (!regular || trace_.bytes != start + line.size()) irregular_.emplace_back(start, trace_.bytes);
  if (options_.echoTrace) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
}

void EventLog::Add(const std::string& kind, std::uint64_t tMs,
                   const nlohmann::ordered_json& members) {
  if (closed_) return;
  if (!members.is_object() || members.empty()) {
    AddJson(kind, tMs, std::string());
    return;
  }
  // An indent of -1 keeps the JSON on one line. The replace handler puts a substitute character
  // for invalid UTF-8, where the default handler would throw.
  const std::string json =
      members.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  AddJson(kind, tMs, json.substr(1, json.size() - 2));  // "{...}" without its braces
}

// members goes into the line unchecked, so it must hold no raw newline: ReadEvents splits the file
// at newlines. The first event gets seq 1, as in {"seq":1,"t_ms":5,"kind":"sleep","ms":20}.
void EventLog::AddJson(const std::string& kind, std::uint64_t tMs, const std::string& members) {
  if (closed_) return;
  std::string line = "{\"seq\":" + std::to_string(++seq_) + ",\"t_ms\":" + std::to_string(tMs) +
                     ",\"kind\":\"" + kind + '"';  // kinds are plain words
  if (!members.empty()) {
    line += ',';
    line += members;
  }
  line += "}\n";
  Write(events_, line.data(), line.size());
  std::fflush(events_.out);
}

void EventLog::Violation(const std::string& what, std::uint64_t tMs) {
  if (closed_) return;
  violations_.push_back(what);
  nlohmann::ordered_json m;
  m["what"] = what;
  Add("violation", tMs, std::move(m));
}

void EventLog::Close() {
  closed_ = true;
  for (File* f : {&trace_, &events_}) {
    if (f->out != nullptr) std::fclose(f->out);
    f->out = nullptr;
  }
}

std::string EventLog::ReadAll(const File& f) {
  std::string s;
  ReadMore(f, 0, s, static_cast<std::size_t>(f.bytes));
  return s;
}

bool EventLog::ReadMore(const File& f, std::uint64_t bufferStart, std::string& buffer,
                        std::size_t most) {
  const std::uint64_t at = bufferStart + buffer.size();
  if (f.in < 0 || at >= f.bytes) return false;
  // Reading stops at the counted bytes. With bufferStart 100, 50 bytes in the buffer, 180 written
  // and most 64, at is 150 and want is 30.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(most, f.bytes - at));
  const std::size_t old = buffer.size();
  buffer.resize(old + want);
  std::size_t done = 0;
  while (done < want) {
    const ssize_t got =
        ::pread(f.in, buffer.data() + old + done, want - done, static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  // A read that ended early leaves zero bytes after the last one read; they are cut off, so the
  // buffer's size still gives the next file position.
  buffer.resize(old + done);
  return done > 0;
}

std::vector<std::string> EventLog::ReadTrace(const TraceFilter& keep) const {
  if (trace_.out != nullptr) std::fflush(trace_.out);
  std::vector<std::string> lines;
  if (!keep) lines.reserve(traceLines_);
  // Read in pieces, so that a trace of millions of lines of which a few are kept never sits in
  // memory whole. buffer holds the bytes of trace.log from bufferStart on.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::string buffer;
  std::uint64_t bufferStart = 0;
  bool ended = false;  // nothing more to read
  std::uint64_t pos = 0;
  std::size_t seen = 0;
  auto next = irregular_.begin();
  // Lines are counted as they were traced, not by newlines, because an irregular line may hold
  // none or several.
  while (seen < traceLines_) {
    std::uint64_t end = 0;
    // The ranges are in file order, so only the next one can start here. An empty range leaves pos
    // where it is, and the following line is then read from the same byte.
    if (next != irregular_.end() && next->first == pos) {
      end = next->second;
      ++next;
      while (!ended && bufferStart + buffer.size() < end) {
        ended = !ReadMore(trace_, bufferStart, buffer, kPiece);
      }
      // If the file gave fewer bytes than were counted, the line ends with what is there, so the
      // view below stays inside the buffer.
      end = std::min<std::uint64_t>(end, bufferStart + buffer.size());
    } else {
      std::size_t nl = std::string::npos;
      std::size_t from = static_cast<std::size_t>(pos - bufferStart);
      while ((nl = buffer.find('\n', from)) == std::string::npos && !ended) {
        // The search goes on at the new bytes only; those already in the buffer hold no newline
        // after pos.
        from = buffer.size();
        ended = !ReadMore(trace_, bufferStart, buffer, kPiece);
      }
      if (nl == std::string::npos) break;  // the file lost what it was given
      end = bufferStart + nl + 1;
    }
    const std::string_view line(buffer.data() + (pos - bufferStart),
                                static_cast<std::size_t>(end - pos));
    // line points into buffer, so a kept line is copied here, before the erase below moves the
    // bytes. A filter must not hold on to its view.
    if (!keep || keep(line)) lines.emplace_back(line);
    ++seen;
    pos = end;
    // What lies before the next line is no longer needed.
    if (pos - bufferStart >= kPiece) {
      buffer.erase(0, static_cast<std::size_t>(pos - bufferStart));
      bufferStart = pos;
    }
  }
  return lines;
}

std::vector<Event> EventLog::ReadEvents() const {
  if (events_.out != nullptr) std::fflush(events_.out);
  const std::string all = ReadAll(events_);
  std::vector<Event> events;
  static constexpr char kKind[] = "\"kind\":\"";
  for (std::size_t pos = 0; pos < all.size();) {
    const std::size_t nl = all.find('\n', pos);
    const std::size_t end = nl == std::string::npos ? all.size() : nl;
    Event e;
    e.json.assign(all, pos, end - pos);
    // Every line starts {"seq":N,"t_ms":N,"kind":"...": the first "kind" is the member.
    const std::size_t k = e.json.find(kKind);
    if (k != std::string::npos) {
      // sizeof counts the closing zero, hence the - 1. In {"seq":1,"t_ms":5,"kind":"sleep"} the
      // match is at 18 and the kind starts at 26.
      const std::size_t from = k + sizeof kKind - 1;
      e.kind = e.json.substr(from, e.json.find('"', from) - from);
    }
    events.push_back(std::move(e));
    pos = end + 1;
  }
  return events;
}

std::string Hex(const void* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) {
    // Reading the bytes as unsigned keeps both indexes within 0 to 15: 0x3A gives "3a".
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 0x0F];
  }
  return out;
}

}  // namespace qelm::sim
