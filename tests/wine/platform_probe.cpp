/*
 * Runs six groups of platform scenarios and one of devices through a single Probe object, which
 * appends each observation to one string that RunPlatformProbe hands back. Files has to run first,
 * because it makes the root folder that the later groups put their own files and folders under. A
 * failed call does not end the run: its error code becomes the value of its line and the next call
 * follows. Error codes come from getLastError, so it has to be read before another platform call
 * can replace the code. Within a group the steps build on each other's files, so moving one
 * changes what later lines show.
 */
#include "platform_probe.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/handles.h"

namespace qelm::wine {

namespace {

using Text = std::basic_string<Char16>;

using pf::kCreateAlways;
using pf::kCreateNew;
using pf::kGenericRead;
using pf::kGenericWrite;
using pf::kOpenAlways;
using pf::kOpenExisting;
using pf::kShareNone;
using pf::kShareRead;

// Expects a terminated string and stops at its zero unit. Units from 0x80 up turn into '?', which
// keeps the report plain ASCII whatever names a search returns.
std::string Narrow(const Char16* s) {
  std::string out;
  for (; *s != 0; ++s) out.push_back(*s < 0x80 ? static_cast<char>(*s) : '?');
  return out;
}

std::string Hex(std::uint32_t v) {
  // The longest result is "0xFFFFFFFF", ten characters and the terminator, so 16 bytes hold it.
  char buf[16];
  std::snprintf(buf, sizeof(buf), "0x%X", v);
  return buf;
}

// Filled by RecordProgress through the copy's context pointer. The -1 values survive when the
// callback is not called, so such a copy shows as "-1 of -1" and cannot be mistaken for a report
// of 0 bytes.
struct ProgressLog {
  int calls = 0;
  std::int64_t firstTransferred = -1;
  std::int64_t lastTransferred = -1;
  std::int64_t totalSize = -1;
  std::uint32_t reasons = 0;  // bit per callback reason seen
  int zeroReports = 0;        // reports with nothing transferred yet
};

// Passed to copyFileEx as its progress routine. The context must point to a ProgressLog that lives
// until the copy returns.
std::uint32_t RecordProgress(std::int64_t totalFileSize, std::int64_t totalBytesTransferred,
                             std::int64_t, std::int64_t, std::uint32_t, std::uint32_t reason,
                             pf::RawHandle, pf::RawHandle, void* context) {
  auto* log = static_cast<ProgressLog*>(context);
  // Has to come before the counter goes up, since a count of 0 is what marks the first report.
  if (log->calls == 0) log->firstTransferred = totalBytesTransferred;
  ++log->calls;
  log->lastTransferred = totalBytesTransferred;
  log->totalSize = totalFileSize;
  // Reasons 0 and 1 together give 0x3. The test is needed because shifting a 32-bit value by 32 or
  // more is undefined.
  if (reason < 32) log->reasons |= 1u << reason;
  if (totalBytesTransferred == 0) ++log->zeroReports;
  return pf::kProgressContinue;
}

// Keeps a reference to the platform, which must outlive the probe. The helpers come first, then
// the scenario groups that use them.
class Probe {
 public:
  explicit Probe(pf::Platform& pf) : pf_(pf) {}

  std::string Report() const { return out_; }

  // Writes key and value as they are, so neither may hold a line break if one observation is to
  // stay one line.
  void Line(const std::string& key, const std::string& value) {
    out_ += key;
    out_ += ": ";
    out_ += value;
    out_ += '\n';
  }

  // "ok" or "fail <error>" for a truth-valued call.
  std::string Result(int ok) {
    // The error code is asked for only after a failure. The call that gave ok must be the latest
    // platform call, or the code belongs to another one.
    return ok != 0 ? "ok" : "fail " + std::to_string(pf_.getLastError());
  }
  std::string Opened(const pf::File& f) {
    return f.valid() ? "ok" : "fail " + std::to_string(pf_.getLastError());
  }

  // The platform call stands in the argument, so it has finished before Result asks for its error
  // code.
  void Call(const std::string& key, int ok) { Line(key, Result(ok)); }

  // The returned File owns the handle, and the end of its scope closes it. Many blocks below exist
  // just to set that moment.
  pf::File Open(const Text& path, std::uint32_t access, std::uint32_t share,
                std::uint32_t disposition) {
    return pf::File(pf_, pf_.createFile(path.c_str(), access, share, disposition, 0));
  }

  void OpenCall(const std::string& key, const Text& path, std::uint32_t access, std::uint32_t share,
                std::uint32_t disposition) {
    // f stays open until its line is written and is closed on return, so the next step does not
    // meet its sharing mode.
    pf::File f = Open(path, access, share, disposition);
    Line(key, Opened(f));
  }

  // Prepares files for the scenarios and replaces an existing one. It writes no report line of its
  // own, so a failure here shows only in the observations that use the file.
  void Write(const Text& path, const std::string& bytes) {
    pf::File f = Open(path, kGenericWrite, kShareNone, kCreateAlways);
    std::uint32_t written = 0;
    if (f.valid())
      pf_.writeFile(f.get(), bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
  }

  // Returns the content, or the failure as text in its place. A caller that prints the size would
  // therefore print 6 for "fail 2".
  std::string Read(const Text& path) {
    pf::File f = Open(path, kGenericRead, kShareRead, kOpenExisting);
    if (!f.valid()) return "fail " + std::to_string(pf_.getLastError());
    // One readFile call fills at most this 1 MiB, and a longer file would be cut there. The
    // largest file made here has 200000 bytes.
    std::string data(1 << 20, '\0');
    std::uint32_t got = 0;
    if (pf_.readFile(f.get(), data.data(), static_cast<std::uint32_t>(data.size()), &got) == 0)
      return "read fail " + std::to_string(pf_.getLastError());
    data.resize(got);
    return data;
  }

  // Entries of a search, in the order returned, as "name(attributes,size)".
  std::string List(const Text& pattern) {
    pf::FindData fd;
    // The first entry comes with the search handle itself, so the loop below writes fd before it
    // asks for the next one.
    pf::Search s(pf_, pf_.findFirstFile(pattern.c_str(), &fd));
    if (!s.valid()) return "fail " + std::to_string(pf_.getLastError());
    std::string names;
    for (;;) {
      if (!names.empty()) names += ' ';
      names += Narrow(fd.name) + "(" + Hex(fd.attributes) + "," + std::to_string(fd.sizeLow) + ")";
      if (pf_.findNextFile(s.get(), &fd) == 0) {
        // The code that ended the search is kept in the value, so a search that broke off differs
        // from one that ran out. Win32 reports the normal end as 18, ERROR_NO_MORE_FILES.
        names += " | end " + std::to_string(pf_.getLastError());
        break;
      }
    }
    return names;
  }

  // Gets the attributes by searching for the exact path, so the path must hold no wildcards. A
  // failed search prints as 0xFFFFFFFF.
  std::uint32_t Attributes(const Text& path) {
    pf::FindData fd;
    pf::Search s(pf_, pf_.findFirstFile(path.c_str(), &fd));
    return s.valid() ? fd.attributes : 0xFFFFFFFFu;
  }

  void Files();
  void Search();
  void Copy();
  void MoveDeleteRemove();
  void Sharing();
  void Devices();
  void Services();

 private:
  pf::Platform& pf_;
  std::string out_;
};

const Text kRoot = QTEXT("\\probe");

// f.txt carries its content through this group: it is created with "hello", grows to 9 bytes by a
// write past its end, and is then emptied. The sizes in the report rest on that order.
void Probe::Files() {
  Call("mkdir new", pf_.createDirectory(kRoot.c_str()));
  // The same call again, now that the folder exists, to get the error for a name already taken.
  Call("mkdir existing", pf_.createDirectory(kRoot.c_str()));
  Call("mkdir missing parent", pf_.createDirectory((kRoot + QTEXT("\\no\\such")).c_str()));
  Call("mkdir trailing backslash", pf_.createDirectory((kRoot + QTEXT("\\t\\")).c_str()));

  const Text f = kRoot + QTEXT("\\f.txt");
  {
    // The block closes this handle before f.txt is opened again. The later opens ask for no
    // sharing and would otherwise collide with it.
    pf::File h = Open(f, kGenericWrite, kShareNone, kCreateNew);
    Line("create new", Opened(h));
    std::uint32_t written = 0;
    // The write has a statement of its own because the operands of + may be evaluated in either
    // order, and written must be read after the call.
    const std::string wrote = Result(pf_.writeFile(h.get(), "hello", 5, &written));
    Line("write", wrote + " " + std::to_string(written));
    std::uint32_t got = 0;
    char buf[4];
    Line("read on write-only handle", Result(pf_.readFile(h.get(), buf, 4, &got)));
  }
  OpenCall("create new existing", f, kGenericWrite, kShareNone, kCreateNew);
  OpenCall("open missing file", kRoot + QTEXT("\\missing.txt"), kGenericRead, kShareNone,
           kOpenExisting);
  OpenCall("open in missing folder", kRoot + QTEXT("\\nodir\\x.txt"), kGenericRead, kShareNone,
           kOpenExisting);
  OpenCall("open folder", kRoot, kGenericRead, kShareNone, kOpenExisting);
  OpenCall("open case-folded", QTEXT("\\PROBE\\F.TXT"), kGenericRead, kShareNone, kOpenExisting);
  OpenCall("open without leading backslash", QTEXT("probe\\f.txt"), kGenericRead, kShareNone,
           kOpenExisting);
  {
    pf::File h = Open(f, kGenericRead, kShareNone, kOpenAlways);
    // Read although the open succeeds: Win32 sets 183, ERROR_ALREADY_EXISTS, when the file was
    // already there and 0 when it was made. Nothing may come between the open and this line.
    Line("open always existing: last error", std::to_string(pf_.getLastError()));
  }
  {
    pf::File h = Open(kRoot + QTEXT("\\g.txt"), kGenericWrite, kShareNone, kCreateAlways);
    Line("create always new: last error", std::to_string(pf_.getLastError()));
  }
  {
    pf::File h = Open(f, kGenericRead, kShareNone, kOpenExisting);
    // Starts at 7 so that the report shows whether the call sets the high word: the 5-byte file
    // gives "5 high 0" if it does.
    std::uint32_t high = 7;
    const std::uint32_t low = pf_.getFileSize(h.get(), &high);
    Line("size", std::to_string(low) + " high " + std::to_string(high));
    Line("seek 2", std::to_string(pf_.setFilePointer(h.get(), 2, nullptr, pf::kFileBegin)));
    char buf[16] = {};
    std::uint32_t got = 0;
    // From position 2 of "hello" a read of 10 bytes can return just 3, "llo", and still counts as
    // a success.
    const std::string first = Result(pf_.readFile(h.get(), buf, 10, &got));
    Line("read past end", first + " " + std::to_string(got) + " " + std::string(buf, got));
    // 99 is a value the read cannot return for 10 bytes, so it shows whether a read at the end of
    // the file sets the count to 0.
    got = 99;
    const std::string second = Result(pf_.readFile(h.get(), buf, 10, &got));
    Line("read at end", second + " " + std::to_string(got));
    const std::uint32_t neg = pf_.setFilePointer(h.get(), -10, nullptr, pf::kFileBegin);
    // The new position is the return value, so failure is told by the reserved value and not by
    // zero, which is a valid position.
    Line("seek before start", neg == pf::kInvalidSetFilePointer
                                  ? "fail " + std::to_string(pf_.getLastError())
                                  : std::to_string(neg));
    Line("seek end", std::to_string(pf_.setFilePointer(h.get(), 0, nullptr, pf::kFileEnd)));
    std::uint32_t written = 0;
    Line("write on read-only handle", Result(pf_.writeFile(h.get(), "x", 1, &written)));
  }
  {
    pf::File h = Open(f, kGenericWrite, kShareNone, kOpenExisting);
    // Position 8 lies past the 5 bytes of "hello". The one byte written there makes the file 9
    // bytes long, with a gap at offsets 5 to 7.
    pf_.setFilePointer(h.get(), 8, nullptr, pf::kFileBegin);
    std::uint32_t written = 0;
    pf_.writeFile(h.get(), "!", 1, &written);
  }
  const std::string grown = Read(f);
  std::string shown;
  // Zero bytes become the digit 0 to stay visible, so a gap filled with zeros shows as "9
  // hello000!".
  for (char c : grown) shown += c == 0 ? '0' : c;
  Line("write past end", std::to_string(grown.size()) + " " + shown);
  {
    // This open both empties the file and must be closed before Read below, as it allows no
    // sharing.
    pf::File h = Open(f, kGenericWrite, kShareNone, kCreateAlways);
    Line("create always existing: last error", std::to_string(pf_.getLastError()));
  }
  Line("create always truncates", std::to_string(Read(f).size()));

  // "\probe\" has 7 units, so this name has 307 and passes the 260 of MAX_PATH well clear of the
  // limit.
  Text longName = kRoot + QTEXT("\\");
  for (int i = 0; i < 300; ++i) longName += QTEXT('x');
  OpenCall("open name too long", longName, kGenericWrite, kShareNone, kCreateAlways);
  // 7 units and 252 times 'y' make 259, the longest path that fits MAX_PATH together with its
  // terminator.
  Text longName259 = kRoot + QTEXT("\\");
  while (longName259.size() < 259) longName259 += QTEXT('y');
  OpenCall("create 259 units", longName259, kGenericWrite, kShareNone, kCreateAlways);
  pf_.deleteFile(longName259.c_str());
  Call("mkdir name too long", pf_.createDirectory(longName.c_str()));
}

// Lists one folder with several patterns. "c" and "_x" have no dot, which tells whether "*.*" asks
// for one, and "A.txt" and "a2.TXT" show how case is treated.
void Probe::Search() {
  const Text d = kRoot + QTEXT("\\order");
  pf_.createDirectory(d.c_str());
  // Created in an order that is neither alphabetical nor its reverse.
  for (const Char16* name :
       {QTEXT("b.txt"), QTEXT("A.txt"), QTEXT("c"), QTEXT("_x"), QTEXT("Z.dat"), QTEXT("a2.TXT")})
    Write(d + QTEXT("\\") + name, "1234");
  pf_.createDirectory((d + QTEXT("\\sub")).c_str());
  Line("list *.*", List(d + QTEXT("\\*.*")));
  Line("list *", List(d + QTEXT("\\*")));
  Line("list *.txt", List(d + QTEXT("\\*.txt")));
  // '?' stands for one character, so "b.txt" and "A.txt" fit the pattern while "a2.TXT" has one
  // too many.
  Line("list ?.txt", List(d + QTEXT("\\?.txt")));
  // Without a wildcard the search is for the folder's own entry, not for what lies in it.
  Line("list exact folder", List(d));
  Line("list exact file other case", List(d + QTEXT("\\B.TXT")));
  Line("list folder with trailing backslash", List(d + QTEXT("\\")));
  Line("list no match", List(d + QTEXT("\\nomatch*.bin")));
  Line("list missing folder", List(kRoot + QTEXT("\\nodir\\*.*")));
  Line("list missing exact", List(d + QTEXT("\\missing")));
  Line("list empty folder", List(d + QTEXT("\\sub\\*.*")));
  Line("list root", List(QTEXT("\\probe")));

  pf_.setFileAttributes((d + QTEXT("\\c")).c_str(), pf::kAttrReadOnly);
  Line("attributes read-only", Hex(Attributes(d + QTEXT("\\c"))));
  // Takes the read-only bit off again, so the next line shows what attributes are left once it is
  // gone.
  pf_.setFileAttributes((d + QTEXT("\\c")).c_str(), pf::kAttrNormal);
  Line("attributes after normal", Hex(Attributes(d + QTEXT("\\c"))));
  Call("setattr missing", pf_.setFileAttributes((d + QTEXT("\\none")).c_str(), pf::kAttrNormal));
  Line("attributes of folder", Hex(Attributes(d + QTEXT("\\sub"))));
}

void Probe::Copy() {
  const Text d = kRoot + QTEXT("\\copy");
  pf_.createDirectory(d.c_str());
  std::string big(200000, '\0');
  // Keeps the low byte of i * 7 + 3: 3, 10, 17 and so on up to 255 at i = 36, then 6. As 7 is odd,
  // each byte value turns up once in 256 bytes, zero included.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
  Write(d + QTEXT("\\big.bin"), big);
  Write(d + QTEXT("\\empty.bin"), "");

  ProgressLog log;
  Call("copy", pf_.copyFileEx((d + QTEXT("\\big.bin")).c_str(), (d + QTEXT("\\big2.bin")).c_str(),
                              RecordProgress, &log, nullptr, pf::kCopyFileRestartable));
  // A platform may copy without calling the routine. The following lines then show the log's
  // starting values, and the copy itself can still be "ok".
  Line("copy reports progress", log.calls > 0 ? "yes" : "no");
  Line("copy progress first", std::to_string(log.firstTransferred));
  Line("copy progress last",
       std::to_string(log.lastTransferred) + " of " + std::to_string(log.totalSize));
  Line("copy progress reasons", Hex(log.reasons));
  // Compares all bytes. If big2.bin cannot be read, Read returns its failure text, which differs
  // from big and gives "no".
  Line("copy content equal", Read(d + QTEXT("\\big2.bin")) == big ? "yes" : "no");
  Line("copy progress count", std::to_string(log.calls));

  // A fresh log, so the count of the first copy does not run into this one.
  ProgressLog emptyLog;
  Call("copy empty",
       pf_.copyFileEx((d + QTEXT("\\empty.bin")).c_str(), (d + QTEXT("\\empty2.bin")).c_str(),
                      RecordProgress, &emptyLog, nullptr, pf::kCopyFileRestartable));
  Line("copy empty progress count", std::to_string(emptyLog.calls));

  Call("copy without progress",
       pf_.copyFileEx((d + QTEXT("\\big.bin")).c_str(), (d + QTEXT("\\big3.bin")).c_str(), nullptr,
                      nullptr, nullptr, pf::kCopyFileRestartable));
  // big3.bin holds 200000 bytes from the copy above. A size of 0 on the next line shows that the
  // empty file replaced it and not just its beginning.
  Call("copy over existing",
       pf_.copyFileEx((d + QTEXT("\\empty.bin")).c_str(), (d + QTEXT("\\big3.bin")).c_str(),
                      nullptr, nullptr, nullptr, pf::kCopyFileRestartable));
  Line("copy over existing size", std::to_string(Read(d + QTEXT("\\big3.bin")).size()));
  Call("copy fail-if-exists",
       pf_.copyFileEx((d + QTEXT("\\big.bin")).c_str(), (d + QTEXT("\\big2.bin")).c_str(), nullptr,
                      nullptr, nullptr, pf::kCopyFileFailIfExists));
  Call("copy missing source",
       pf_.copyFileEx((d + QTEXT("\\none.bin")).c_str(), (d + QTEXT("\\x.bin")).c_str(), nullptr,
                      nullptr, nullptr, pf::kCopyFileRestartable));
  Call("copy into missing folder",
       pf_.copyFileEx((d + QTEXT("\\big.bin")).c_str(), (d + QTEXT("\\nodir\\x.bin")).c_str(),
                      nullptr, nullptr, nullptr, pf::kCopyFileRestartable));
  // big2.bin is read-only for the next two copies, first as the target and then as the source. A
  // refusal of the first leaves its content in place for the second.
  pf_.setFileAttributes((d + QTEXT("\\big2.bin")).c_str(), pf::kAttrReadOnly);
  Call("copy onto read-only",
       pf_.copyFileEx((d + QTEXT("\\empty.bin")).c_str(), (d + QTEXT("\\big2.bin")).c_str(),
                      nullptr, nullptr, nullptr, pf::kCopyFileRestartable));
  Call("copy read-only source",
       pf_.copyFileEx((d + QTEXT("\\big2.bin")).c_str(), (d + QTEXT("\\ro-copy.bin")).c_str(),
                      nullptr, nullptr, nullptr, pf::kCopyFileRestartable));
  Line("copy keeps read-only", Hex(Attributes(d + QTEXT("\\ro-copy.bin"))));
  Call("copy folder", pf_.copyFileEx(d.c_str(), (kRoot + QTEXT("\\copy2")).c_str(), nullptr,
                                     nullptr, nullptr, pf::kCopyFileRestartable));
  // Set before the copy starts, so the outcome does not hang on the timing of another thread.
  int cancel = 1;
  Call("copy cancelled",
       pf_.copyFileEx((d + QTEXT("\\big.bin")).c_str(), (d + QTEXT("\\c.bin")).c_str(), nullptr,
                      nullptr, &cancel, pf::kCopyFileRestartable));
  // Win32 refuses to delete read-only files, so these would get in the way when the folder is
  // removed for another run.
  pf_.setFileAttributes((d + QTEXT("\\big2.bin")).c_str(), pf::kAttrNormal);
  pf_.setFileAttributes((d + QTEXT("\\ro-copy.bin")).c_str(), pf::kAttrNormal);
}

// The steps share one small tree: a.txt becomes a2.txt, f1 with its file becomes f3, and f2 stays
// empty. The removals at the end need the names left by the moves.
void Probe::MoveDeleteRemove() {
  const Text d = kRoot + QTEXT("\\move");
  pf_.createDirectory(d.c_str());
  Write(d + QTEXT("\\a.txt"), "a");
  Write(d + QTEXT("\\b.txt"), "b");
  Call("move file", pf_.moveFile((d + QTEXT("\\a.txt")).c_str(), (d + QTEXT("\\a2.txt")).c_str()));
  // Both names exist here, and MoveFile on Win32 does not replace a file. The "rmdir file" line
  // below needs a2.txt to be still there.
  Call("move onto existing file",
       pf_.moveFile((d + QTEXT("\\a2.txt")).c_str(), (d + QTEXT("\\b.txt")).c_str()));
  Call("move missing", pf_.moveFile((d + QTEXT("\\none")).c_str(), (d + QTEXT("\\none2")).c_str()));
  pf_.createDirectory((d + QTEXT("\\f1")).c_str());
  // This file moves along with its folder and is what makes f3 "not empty" further down.
  Write(d + QTEXT("\\f1\\in.txt"), "in");
  pf_.createDirectory((d + QTEXT("\\f2")).c_str());
  Call("move folder", pf_.moveFile((d + QTEXT("\\f1")).c_str(), (d + QTEXT("\\f3")).c_str()));
  Call("move folder onto existing folder",
       pf_.moveFile((d + QTEXT("\\f3")).c_str(), (d + QTEXT("\\f2")).c_str()));
  Call("move folder into itself",
       pf_.moveFile((d + QTEXT("\\f3")).c_str(), (d + QTEXT("\\f3\\sub")).c_str()));
  Call("move into missing folder",
       pf_.moveFile((d + QTEXT("\\b.txt")).c_str(), (d + QTEXT("\\nodir\\b.txt")).c_str()));

  // b.txt stays read-only for the open, the delete and the move. The move can find it only if the
  // delete was refused.
  pf_.setFileAttributes((d + QTEXT("\\b.txt")).c_str(), pf::kAttrReadOnly);
  {
    pf::File h = Open(d + QTEXT("\\b.txt"), kGenericWrite, kShareNone, kOpenExisting);
    Line("open read-only file for writing", Opened(h));
  }
  Call("delete read-only", pf_.deleteFile((d + QTEXT("\\b.txt")).c_str()));
  Call("move read-only",
       pf_.moveFile((d + QTEXT("\\b.txt")).c_str(), (d + QTEXT("\\b2.txt")).c_str()));
  // The file may bear either name, depending on whether the move went through, so both are reset
  // and one of the two calls finds nothing.
  pf_.setFileAttributes((d + QTEXT("\\b2.txt")).c_str(), pf::kAttrNormal);
  pf_.setFileAttributes((d + QTEXT("\\b.txt")).c_str(), pf::kAttrNormal);
  // A single | makes both deletes run, where || would stop after a success. One of them is bound
  // to miss, and the line is "ok" if the other worked.
  Call("delete after normal", pf_.deleteFile((d + QTEXT("\\b2.txt")).c_str()) |
                                  pf_.deleteFile((d + QTEXT("\\b.txt")).c_str()));
  Call("delete missing", pf_.deleteFile((d + QTEXT("\\none")).c_str()));
  Call("delete in missing folder", pf_.deleteFile((d + QTEXT("\\nodir\\none")).c_str()));
  // f2 must outlast this call, since the last line removes it as the empty folder.
  Call("delete folder", pf_.deleteFile((d + QTEXT("\\f2")).c_str()));
  Call("rmdir not empty", pf_.removeDirectory((d + QTEXT("\\f3")).c_str()));
  Call("rmdir missing", pf_.removeDirectory((d + QTEXT("\\none")).c_str()));
  Call("rmdir file", pf_.removeDirectory((d + QTEXT("\\a2.txt")).c_str()));
  Call("rmdir empty", pf_.removeDirectory((d + QTEXT("\\f2")).c_str()));
}

void Probe::Sharing() {
  const Text f = kRoot + QTEXT("\\shared.txt");
  Write(f, "shared");
  {
    // This handle is there only to be held: it allows no sharing, and the four calls below meet it
    // until the block ends.
    pf::File a = Open(f, kGenericRead, kShareNone, kOpenExisting);
    OpenCall("open while held unshared", f, kGenericRead, kShareRead, kOpenExisting);
    Call("delete while held unshared", pf_.deleteFile(f.c_str()));
    Call("move while held unshared", pf_.moveFile(f.c_str(), (kRoot + QTEXT("\\s2.txt")).c_str()));
    Call("copy while held unshared",
         pf_.copyFileEx(f.c_str(), (kRoot + QTEXT("\\s3.txt")).c_str(), nullptr, nullptr, nullptr,
                        pf::kCopyFileRestartable));
  }
  {
    pf::File a = Open(f, kGenericRead, kShareRead, kOpenExisting);
    // Now the newcomer is the one that refuses to share. The holder would allow another reader,
    // but an open without sharing conflicts with a handle already open for reading.
    OpenCall("open unshared while held shared-read", f, kGenericRead, kShareNone, kOpenExisting);
    OpenCall("open shared-read while held shared-read", f, kGenericRead, kShareRead, kOpenExisting);
    Call("copy while held shared-read",
         pf_.copyFileEx(f.c_str(), (kRoot + QTEXT("\\s4.txt")).c_str(), nullptr, nullptr, nullptr,
                        pf::kCopyFileRestartable));
  }
  {
    // A raw handle on purpose: the second close is the observation.
    const pf::RawHandle h = pf_.createFile(f.c_str(), kGenericRead, kShareRead, kOpenExisting, 0);
    // A separate statement fixes this as the first close, since the operands in the next line have
    // no set order.
    const int first = pf_.closeHandle(h);
    Line("close twice", Result(first) + ", then " + Result(pf_.closeHandle(h)));
  }
  Line("close invalid", Result(pf_.closeHandle(pf::kInvalidHandle)));
  std::uint32_t got = 0;
  char buf[4];
  Line("read invalid handle", Result(pf_.readFile(pf::kInvalidHandle, buf, 4, &got)));
  Line("find next invalid handle", [&] {
    pf::FindData fd;
    return Result(pf_.findNextFile(pf::kInvalidHandle, &fd));
  }());
}

void Probe::Devices() {
  for (const Char16* name : {QTEXT("DSK1:"), QTEXT("PWR1:"), QTEXT("QKP1:"), QTEXT("BRL1:")}) {
    // Each handle is closed at the end of its round, before the next driver is opened.
    pf::File d(pf_,
               pf_.createFile(name, kGenericRead | kGenericWrite, kShareNone, kOpenExisting, 0));
    Line("open driver " + Narrow(name), Opened(d));
  }
  std::uint32_t returned = 0;
  const std::uint32_t word = 1;
  Line("ioctl invalid handle",
       Result(pf_.deviceIoControl(pf::kInvalidHandle, 0x235, &word, 4, nullptr, 0, &returned)));
  pf::Store store(pf_, pf_.openStore(QTEXT("DSK1:")));
  Line("open store", store.valid() ? "ok" : "fail " + std::to_string(pf_.getLastError()));
}

void Probe::Services() {
  pf::ProcessInfo info;
  Call("start missing program", pf_.createProcess(QTEXT("\\probe\\none.exe"), nullptr, &info));
  // The file exists but holds plain text, so the error for a bad program can be told from the one
  // for a missing file above.
  Write(kRoot + QTEXT("\\notexe.exe"), "not a program");
  Call("start non-program", pf_.createProcess(QTEXT("\\probe\\notexe.exe"), nullptr, &info));

  Char16 wide[8] = {};
  // A length of -1 means the source ends at its zero byte, which is converted and counted too:
  // "abc" gives 4.
  const int units = pf_.multiByteToWideChar("abc", -1, wide, 8);
  Line("mbtowc abc", std::to_string(units) + " " + Narrow(wide));
  // Ten letters and the terminator need 11 units and get 4. Win32 answers that with 0.
  Line("mbtowc no room", std::to_string(pf_.multiByteToWideChar("abcdefghij", -1, wide, 4)));
  // The two bytes tell code pages apart: 0xE9 is U+00E9 in both Latin-1 and Windows-1252, but 0x80
  // is U+0080 in the first and U+20AC in the second.
  const char latin[] = {'\xE9', '\x80', 0};
  Char16 w2[4] = {};
  const int n = pf_.multiByteToWideChar(latin, -1, w2, 4);
  Line("mbtowc high bytes", std::to_string(n) + " " + Hex(w2[0]) + " " + Hex(w2[1]));
  // With no buffer and size 0 the call returns the units needed, terminator included, and writes
  // nothing.
  Line("mbtowc size query", std::to_string(pf_.multiByteToWideChar("abc", -1, nullptr, 0)));

  void* p = pf_.heapAlloc(0);
  Line("heap alloc 0", p != nullptr ? "block" : "null");
  pf_.heapFree(p);

  pf::LocalTime t;
  pf_.getLocalTime(&t);
  // Only ranges are checked, because the time itself would make two reports differ at each run.
  Line("local time plausible", t.year >= 2000 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
                                       t.day <= 31 && t.hour < 24 && t.minute < 60
                                   ? "yes"
                                   : "no");
}

}  // namespace

std::string RunPlatformProbe(pf::Platform& pf) {
  Probe probe(pf);
  probe.Files();
  probe.Search();
  probe.Copy();
  probe.MoveDeleteRemove();
  probe.Sharing();
  probe.Devices();
  probe.Services();
  return probe.Report();
}

}  // namespace qelm::wine
