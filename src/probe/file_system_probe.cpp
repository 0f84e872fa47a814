#include "probe/file_system_probe.h"

#include <string.h>

#include "appupdate/folder_walk.h"
#include "core/file_delete.h"
#include "platform/handles.h"
#include "platform/path_buffer.h"

namespace qelm {
namespace probe {

namespace {

const size_t kBigFileSize = 200000;
// Has to stay above kBigFileSize: the copy check reads the whole file in one go, and a copy longer
// than 200000 bytes then shows as a wrong size.
const size_t kReadLimit = 262144;

struct ProgressLog {
  // The -1 values mean that no callback came, which keeps that case apart from a callback
  // reporting 0 bytes.
  ProgressLog() : calls(0), firstTransferred(-1), lastTransferred(-1), totalSize(-1), reasons(0) {}
  int calls;
  int64_t firstTransferred;
  int64_t lastTransferred;
  int64_t totalSize;
  uint32_t reasons;  // a bit per callback reason seen
};

uint32_t RecordProgress(int64_t totalFileSize, int64_t totalBytesTransferred, int64_t, int64_t,
                        uint32_t, uint32_t reason, RawHandle, RawHandle, void* context) {
  ProgressLog* log = static_cast<ProgressLog*>(context);
  if (log->calls == 0) log->firstTransferred = totalBytesTransferred;
  ++log->calls;
  log->lastTransferred = totalBytesTransferred;
  log->totalSize = totalFileSize;
  if (reason < 32) log->reasons |= 1u << reason;
  return kProgressContinue;
}

// The bytes of the large file: neither zero nor repeating within a copy piece.
uint8_t BigByte(size_t i) {
  // The cast keeps the low 8 bits: i = 36 gives 255, i = 37 gives 262, stored as 6. Copy uses this
  // function both to fill the file and to check the copy, so the original need not stay in memory.
  return static_cast<uint8_t>(i * 7 + 3);
}

class Probe {
 public:
  Probe(Platform& pf, Report& report) : pf_(pf), report_(report) {}

  void Files();
  void Search();
  void Copy();
  void MoveDeleteRemove();
  void Sharing();
  void Services();

 private:
  QELM_NON_COPYABLE(Probe);

  // The scratch folder's path with rel ("\\f.txt") after it.
  const Char16* At(const Char16* rel) {
    // A path that does not fit becomes empty, so the call never runs on the path of an earlier
    // step. Two At calls in one argument list would hand out the same buffer; the second path
    // takes At2.
    if (!path_.Assign(kScratchFolder, rel)) path_.Clear();
    return path_.c_str();
  }
  // A second path in the same call.
  const Char16* At2(const Char16* rel) {
    if (!path2_.Assign(kScratchFolder, rel)) path2_.Clear();
    return path2_.c_str();
  }

  Value Result(int ok) {
    Value v;
    return v.Result(ok, ok != 0 ? 0 : pf_.getLastError());
  }
  Value Opened(const File& f) { return Result(f.valid() ? 1 : 0); }
  void Call(const char* key, int ok) { report_.Line(key, Result(ok)); }
  // A copy without progress routine, both paths in the scratch folder.
  void CopyCall(const char* key, const Char16* from, const Char16* to,
                uint32_t flags = kCopyFileRestartable) {
    Call(key, pf_.copyFileEx(At(from), At2(to), NULL, NULL, NULL, flags));
  }
  void OpenCall(const char* key, const Char16* path, uint32_t access, uint32_t share,
                uint32_t disposition) {
    const File f(pf_, pf_.createFile(path, access, share, disposition, 0));
    report_.Line(key, Opened(f));
  }
  void Write(const Char16* path, const void* bytes, uint32_t size) {
    const File f(pf_, pf_.createFile(path, kGenericWrite, kShareNone, kCreateAlways, 0));
    uint32_t written = 0;
    if (f.valid()) pf_.writeFile(f.get(), bytes, size, &written);
  }
  void Write(const Char16* path, const char* text) {
    Write(path, text, static_cast<uint32_t>(strlen(text)));
  }
  // Reads the file into buffer (at most kReadLimit bytes); false with the error in *error.
  bool Read(const Char16* path, HeapBlock& buffer, uint32_t* got, uint32_t* error) {
    *got = 0;
    const File f(pf_, pf_.createFile(path, kGenericRead, kShareRead, kOpenExisting, 0));
    if (!f.valid() || !buffer.valid()) {
      *error = pf_.getLastError();
      return false;
    }
    if (pf_.readFile(f.get(), buffer.bytes(), static_cast<uint32_t>(buffer.size()), got) == 0) {
      *error = pf_.getLastError();
      return false;
    }
    return true;
  }
  // The size of what the file holds, -1 when it cannot be read.
  int64_t SizeRead(const Char16* path) {
    HeapBlock buffer(pf_, kReadLimit);
    uint32_t got = 0;
    uint32_t error = 0;
    return Read(path, buffer, &got, &error) ? static_cast<int64_t>(got) : -1;
  }
  // The entries of a search, in the order returned, as "name(attributes,size)".
  Value List(const Char16* pattern) {
    Value v;
    FindData fd;
    const RawHandle h = pf_.findFirstFile(pattern, &fd);
    const uint32_t error = pf_.getLastError();
    const qelm::Search s(pf_, h);
    if (!s.valid()) return v.Result(0, error);
    for (bool first = true;; first = false) {
      if (!first) v.Add(" ");
      v.AddText(fd.name).Add("(").Hex(fd.attributes).Add(",").Number(fd.sizeLow).Add(")");
      if (pf_.findNextFile(s.get(), &fd) == 0) {
        v.Add(" | end ").Number(pf_.getLastError());
        break;
      }
    }
    return v;
  }
  uint32_t Attributes(const Char16* path) {
    FindData fd;
    const qelm::Search s(pf_, pf_.findFirstFile(path, &fd));
    return s.valid() ? fd.attributes : 0xFFFFFFFFu;
  }
  Value HexValue(uint32_t v) {
    Value out;
    return out.Hex(v);
  }
  Value NumberValue(int64_t v) {
    Value out;
    return out.Signed(v);
  }

  Platform& pf_;
  Report& report_;
  PathBuffer path_;
  PathBuffer path2_;
};

void Probe::Files() {
  Call("mkdir new", pf_.createDirectory(kScratchFolder));
  Call("mkdir existing", pf_.createDirectory(kScratchFolder));
  Call("mkdir missing parent", pf_.createDirectory(At(QTEXT("\\no\\such"))));
  Call("mkdir trailing backslash", pf_.createDirectory(At(QTEXT("\\t\\"))));

  {
    const File h(pf_,
                 pf_.createFile(At(QTEXT("\\f.txt")), kGenericWrite, kShareNone, kCreateNew, 0));
    report_.Line("create new", Opened(h));
    uint32_t written = 0;
    Value wrote = Result(pf_.writeFile(h.get(), "hello", 5, &written));
    report_.Line("write", wrote.Add(" ").Number(written));
    uint32_t got = 0;
    char buf[4];
    Call("read on write-only handle", pf_.readFile(h.get(), buf, 4, &got));
  }
  OpenCall("create new existing", At(QTEXT("\\f.txt")), kGenericWrite, kShareNone, kCreateNew);
  OpenCall("open missing file", At(QTEXT("\\missing.txt")), kGenericRead, kShareNone,
           kOpenExisting);
  OpenCall("open in missing folder", At(QTEXT("\\nodir\\x.txt")), kGenericRead, kShareNone,
           kOpenExisting);
  OpenCall("open folder", kScratchFolder, kGenericRead, kShareNone, kOpenExisting);
  OpenCall("open case-folded", QTEXT("\\FLASHDISK\\QELMPROBE\\F.TXT"), kGenericRead, kShareNone,
           kOpenExisting);
  OpenCall("open without leading backslash", QTEXT("flashdisk\\qelmprobe\\f.txt"), kGenericRead,
           kShareNone, kOpenExisting);
  {
    const File h(pf_,
                 pf_.createFile(At(QTEXT("\\f.txt")), kGenericRead, kShareNone, kOpenAlways, 0));
    report_.Line("open always existing, last error", NumberValue(pf_.getLastError()));
  }
  {
    const File h(pf_,
                 pf_.createFile(At(QTEXT("\\g.txt")), kGenericWrite, kShareNone, kCreateAlways, 0));
    report_.Line("create always new, last error", NumberValue(pf_.getLastError()));
  }
  {
    const File h(pf_,
                 pf_.createFile(At(QTEXT("\\f.txt")), kGenericRead, kShareNone, kOpenExisting, 0));
    uint32_t high = 7;
    const uint32_t low = pf_.getFileSize(h.get(), &high);
    Value size;
    report_.Line("size", size.Number(low).Add(" high ").Number(high));
    report_.Line("seek 2", NumberValue(pf_.setFilePointer(h.get(), 2, NULL, kFileBegin)));
    char buf[16];
    memset(buf, 0, sizeof(buf));
    uint32_t got = 0;
    Value first = Result(pf_.readFile(h.get(), buf, 10, &got));
    first.Add(" ").Number(got).Add(" ");
    for (uint32_t i = 0; i < got && i < sizeof(buf) - 1; ++i) {
      const char text[2] = {buf[i], 0};
      first.Add(text);
    }
    report_.Line("read past end", first);
    got = 99;
    Value second = Result(pf_.readFile(h.get(), buf, 10, &got));
    report_.Line("read at end", second.Add(" ").Number(got));
    const uint32_t neg = pf_.setFilePointer(h.get(), -10, NULL, kFileBegin);
    report_.Line("seek before start", neg == kInvalidSetFilePointer ? Result(0) : NumberValue(neg));
    report_.Line("seek end", NumberValue(pf_.setFilePointer(h.get(), 0, NULL, kFileEnd)));
    uint32_t written = 0;
    Call("write on read-only handle", pf_.writeFile(h.get(), "x", 1, &written));
  }
  {
    const File h(pf_,
                 pf_.createFile(At(QTEXT("\\f.txt")), kGenericWrite, kShareNone, kOpenExisting, 0));
    pf_.setFilePointer(h.get(), 8, NULL, kFileBegin);
    uint32_t written = 0;
    pf_.writeFile(h.get(), "!", 1, &written);
  }
  {
    HeapBlock buffer(pf_, 64);
    uint32_t got = 0;
    uint32_t error = 0;
    Value grown;
    if (Read(At(QTEXT("\\f.txt")), buffer, &got, &error)) {
      grown.Number(got).Add(" ");
      for (uint32_t i = 0; i < got; ++i) {
        const char c = buffer.as<char>()[i];
        const char text[2] = {c == 0 ? '0' : c, 0};
        grown.Add(text);
      }
    } else {
      grown.Result(0, error);
    }
    report_.Line("write past end", grown);
  }
  {
    const File h(pf_,
                 pf_.createFile(At(QTEXT("\\f.txt")), kGenericWrite, kShareNone, kCreateAlways, 0));
    report_.Line("create always existing, last error", NumberValue(pf_.getLastError()));
  }
  report_.Line("create always truncates", NumberValue(SizeRead(At(QTEXT("\\f.txt")))));

  // Past the path buffer's 260 code units, and just within them.
  Char16 longName[400];
  size_t n = 0;
  for (const Char16* p = At(QTEXT("\\")); *p != 0; ++p) longName[n++] = *p;
  for (int i = 0; i < 300; ++i) longName[n++] = 'x';
  longName[n] = 0;
  OpenCall("open name too long", longName, kGenericWrite, kShareNone, kCreateAlways);
  Char16 name259[kMaxPath];
  n = 0;
  for (const Char16* p = At(QTEXT("\\")); *p != 0; ++p) name259[n++] = *p;
  while (n < 259) name259[n++] = 'y';
  name259[n] = 0;
  OpenCall("create 259 units", name259, kGenericWrite, kShareNone, kCreateAlways);
  pf_.deleteFile(name259);
  Call("mkdir name too long", pf_.createDirectory(longName));
}

void Probe::Search() {
  pf_.createDirectory(At(QTEXT("\\order")));
  // Created in an order that is neither alphabetical nor its reverse.
  static const Char16* const kNames[] = {QTEXT("\\order\\b.txt"), QTEXT("\\order\\A.txt"),
                                         QTEXT("\\order\\c"),     QTEXT("\\order\\_x"),
                                         QTEXT("\\order\\Z.dat"), QTEXT("\\order\\a2.TXT")};
  for (size_t i = 0; i < QELM_COUNT_OF(kNames); ++i) Write(At(kNames[i]), "1234");
  pf_.createDirectory(At(QTEXT("\\order\\sub")));
  report_.Line("list *.*", List(At(QTEXT("\\order\\*.*"))));
  report_.Line("list *", List(At(QTEXT("\\order\\*"))));
  report_.Line("list *.txt", List(At(QTEXT("\\order\\*.txt"))));
  report_.Line("list ?.txt", List(At(QTEXT("\\order\\?.txt"))));
  report_.Line("list exact folder", List(At(QTEXT("\\order"))));
  report_.Line("list exact file other case", List(At(QTEXT("\\order\\B.TXT"))));
  report_.Line("list folder with trailing backslash", List(At(QTEXT("\\order\\"))));
  report_.Line("list no match", List(At(QTEXT("\\order\\nomatch*.bin"))));
  report_.Line("list missing folder", List(At(QTEXT("\\nodir\\*.*"))));
  report_.Line("list missing exact", List(At(QTEXT("\\order\\missing"))));
  report_.Line("list empty folder", List(At(QTEXT("\\order\\sub\\*.*"))));
  report_.Line("list root", List(kScratchFolder));

  pf_.setFileAttributes(At(QTEXT("\\order\\c")), kAttrReadOnly);
  report_.Line("attributes read-only", HexValue(Attributes(At(QTEXT("\\order\\c")))));
  pf_.setFileAttributes(At(QTEXT("\\order\\c")), kAttrNormal);
  report_.Line("attributes after normal", HexValue(Attributes(At(QTEXT("\\order\\c")))));
  Call("setattr missing", pf_.setFileAttributes(At(QTEXT("\\order\\none")), kAttrNormal));
  report_.Line("attributes of folder", HexValue(Attributes(At(QTEXT("\\order\\sub")))));
}

void Probe::Copy() {
  pf_.createDirectory(At(QTEXT("\\copy")));
  {
    HeapBlock big(pf_, kBigFileSize);
    if (big.valid()) {
      for (size_t i = 0; i < kBigFileSize; ++i) big.bytes()[i] = BigByte(i);
      Write(At(QTEXT("\\copy\\big.bin")), big.bytes(), static_cast<uint32_t>(kBigFileSize));
    }
  }
  Write(At(QTEXT("\\copy\\empty.bin")), "");

  ProgressLog log;
  Call("copy", pf_.copyFileEx(At(QTEXT("\\copy\\big.bin")), At2(QTEXT("\\copy\\big2.bin")),
                              RecordProgress, &log, NULL, kCopyFileRestartable));
  report_.Line("copy reports progress", log.calls > 0 ? "yes" : "no");
  report_.Line("copy progress first", NumberValue(log.firstTransferred));
  Value last;
  report_.Line("copy progress last",
               last.Signed(log.lastTransferred).Add(" of ").Signed(log.totalSize));
  report_.Line("copy progress reasons", HexValue(log.reasons));
  {
    HeapBlock copy(pf_, kReadLimit);
    uint32_t got = 0;
    uint32_t error = 0;
    bool equal = Read(At(QTEXT("\\copy\\big2.bin")), copy, &got, &error) && got == kBigFileSize;
    for (size_t i = 0; equal && i < kBigFileSize; ++i) equal = copy.bytes()[i] == BigByte(i);
    report_.Line("copy content equal", equal ? "yes" : "no");
  }
  report_.Line("copy progress count", NumberValue(log.calls));

  ProgressLog emptyLog;
  Call("copy empty",
       pf_.copyFileEx(At(QTEXT("\\copy\\empty.bin")), At2(QTEXT("\\copy\\empty2.bin")),
                      RecordProgress, &emptyLog, NULL, kCopyFileRestartable));
  report_.Line("copy empty progress count", NumberValue(emptyLog.calls));

  CopyCall("copy without progress", QTEXT("\\copy\\big.bin"), QTEXT("\\copy\\big3.bin"));
  CopyCall("copy over existing", QTEXT("\\copy\\empty.bin"), QTEXT("\\copy\\big3.bin"));
  report_.Line("copy over existing size", NumberValue(SizeRead(At(QTEXT("\\copy\\big3.bin")))));
  CopyCall("copy fail-if-exists", QTEXT("\\copy\\big.bin"), QTEXT("\\copy\\big2.bin"),
           kCopyFileFailIfExists);
  CopyCall("copy missing source", QTEXT("\\copy\\none.bin"), QTEXT("\\copy\\x.bin"));
  CopyCall("copy into missing folder", QTEXT("\\copy\\big.bin"), QTEXT("\\copy\\nodir\\x.bin"));
  pf_.setFileAttributes(At(QTEXT("\\copy\\big2.bin")), kAttrReadOnly);
  CopyCall("copy onto read-only", QTEXT("\\copy\\empty.bin"), QTEXT("\\copy\\big2.bin"));
  CopyCall("copy read-only source", QTEXT("\\copy\\big2.bin"), QTEXT("\\copy\\ro-copy.bin"));
  report_.Line("copy keeps read-only", HexValue(Attributes(At(QTEXT("\\copy\\ro-copy.bin")))));
  CopyCall("copy folder", QTEXT("\\copy"), QTEXT("\\copy2"));
  int cancel = 1;
  Call("copy cancelled", pf_.copyFileEx(At(QTEXT("\\copy\\big.bin")), At2(QTEXT("\\copy\\c.bin")),
                                        NULL, NULL, &cancel, kCopyFileRestartable));
  pf_.setFileAttributes(At(QTEXT("\\copy\\big2.bin")), kAttrNormal);
  pf_.setFileAttributes(At(QTEXT("\\copy\\ro-copy.bin")), kAttrNormal);
}

void Probe::MoveDeleteRemove() {
  pf_.createDirectory(At(QTEXT("\\move")));
  Write(At(QTEXT("\\move\\a.txt")), "a");
  Write(At(QTEXT("\\move\\b.txt")), "b");
  Call("move file", pf_.moveFile(At(QTEXT("\\move\\a.txt")), At2(QTEXT("\\move\\a2.txt"))));
  Call("move onto existing file",
       pf_.moveFile(At(QTEXT("\\move\\a2.txt")), At2(QTEXT("\\move\\b.txt"))));
  Call("move missing", pf_.moveFile(At(QTEXT("\\move\\none")), At2(QTEXT("\\move\\none2"))));
  pf_.createDirectory(At(QTEXT("\\move\\f1")));
  Write(At(QTEXT("\\move\\f1\\in.txt")), "in");
  pf_.createDirectory(At(QTEXT("\\move\\f2")));
  Call("move folder", pf_.moveFile(At(QTEXT("\\move\\f1")), At2(QTEXT("\\move\\f3"))));
  Call("move folder onto existing folder",
       pf_.moveFile(At(QTEXT("\\move\\f3")), At2(QTEXT("\\move\\f2"))));
  Call("move folder into itself",
       pf_.moveFile(At(QTEXT("\\move\\f3")), At2(QTEXT("\\move\\f3\\sub"))));
  Call("move into missing folder",
       pf_.moveFile(At(QTEXT("\\move\\b.txt")), At2(QTEXT("\\move\\nodir\\b.txt"))));

  pf_.setFileAttributes(At(QTEXT("\\move\\b.txt")), kAttrReadOnly);
  OpenCall("open read-only file for writing", At(QTEXT("\\move\\b.txt")), kGenericWrite, kShareNone,
           kOpenExisting);
  Call("delete read-only", pf_.deleteFile(At(QTEXT("\\move\\b.txt"))));
  Call("move read-only", pf_.moveFile(At(QTEXT("\\move\\b.txt")), At2(QTEXT("\\move\\b2.txt"))));
  pf_.setFileAttributes(At(QTEXT("\\move\\b2.txt")), kAttrNormal);
  pf_.setFileAttributes(At(QTEXT("\\move\\b.txt")), kAttrNormal);
  const int first = pf_.deleteFile(At(QTEXT("\\move\\b2.txt")));
  Call("delete after normal", first | pf_.deleteFile(At(QTEXT("\\move\\b.txt"))));
  Call("delete missing", pf_.deleteFile(At(QTEXT("\\move\\none"))));
  Call("delete in missing folder", pf_.deleteFile(At(QTEXT("\\move\\nodir\\none"))));
  Call("delete folder", pf_.deleteFile(At(QTEXT("\\move\\f2"))));
  Call("rmdir not empty", pf_.removeDirectory(At(QTEXT("\\move\\f3"))));
  Call("rmdir missing", pf_.removeDirectory(At(QTEXT("\\move\\none"))));
  Call("rmdir file", pf_.removeDirectory(At(QTEXT("\\move\\a2.txt"))));
  Call("rmdir empty", pf_.removeDirectory(At(QTEXT("\\move\\f2"))));
}

void Probe::Sharing() {
  const Char16* shared = QTEXT("\\shared.txt");
  Write(At(shared), "shared");
  {
    const File a(pf_, pf_.createFile(At(shared), kGenericRead, kShareNone, kOpenExisting, 0));
    OpenCall("open while held unshared", At(shared), kGenericRead, kShareRead, kOpenExisting);
    Call("delete while held unshared", pf_.deleteFile(At(shared)));
    Call("move while held unshared", pf_.moveFile(At(shared), At2(QTEXT("\\s2.txt"))));
    CopyCall("copy while held unshared", shared, QTEXT("\\s3.txt"));
  }
  {
    const File a(pf_, pf_.createFile(At(shared), kGenericRead, kShareRead, kOpenExisting, 0));
    OpenCall("open unshared while held shared-read", At(shared), kGenericRead, kShareNone,
             kOpenExisting);
    OpenCall("open shared-read while held shared-read", At(shared), kGenericRead, kShareRead,
             kOpenExisting);
    CopyCall("copy while held shared-read", shared, QTEXT("\\s4.txt"));
  }
  {
    // A raw handle on purpose: the second close is the observation.
    const RawHandle h = pf_.createFile(At(shared), kGenericRead, kShareRead, kOpenExisting, 0);
    Value twice = Result(pf_.closeHandle(h));
    twice.Add(", then ");
    const int again = pf_.closeHandle(h);
    report_.Line("close twice", twice.Result(again, again != 0 ? 0 : pf_.getLastError()));
  }
  Call("close invalid", pf_.closeHandle(kInvalidHandle));
  uint32_t got = 0;
  char buf[4];
  Call("read invalid handle", pf_.readFile(kInvalidHandle, buf, 4, &got));
  FindData fd;
  Call("find next invalid handle", pf_.findNextFile(kInvalidHandle, &fd));
}

void Probe::Services() {
  ProcessInfo info;
  Call("start missing program", pf_.createProcess(At(QTEXT("\\none.exe")), NULL, &info));
  Write(At(QTEXT("\\notexe.exe")), "not a program");
  Call("start non-program", pf_.createProcess(At(QTEXT("\\notexe.exe")), NULL, &info));

  Char16 wide[8];
  memset(wide, 0, sizeof(wide));
  const int units = pf_.multiByteToWideChar("abc", -1, wide, 8);
  Value abc;
  report_.Line("mbtowc abc", abc.Signed(units).Add(" ").AddText(wide));
  report_.Line("mbtowc no room", NumberValue(pf_.multiByteToWideChar("abcdefghij", -1, wide, 4)));
  const char high[] = {static_cast<char>(0xE9), static_cast<char>(0x80), 0};
  Char16 w2[4];
  memset(w2, 0, sizeof(w2));
  const int n = pf_.multiByteToWideChar(high, -1, w2, 4);
  Value highBytes;
  report_.Line("mbtowc high bytes", highBytes.Signed(n)
                                        .Add(" ")
                                        .Hex(static_cast<uint32_t>(w2[0]))
                                        .Add(" ")
                                        .Hex(static_cast<uint32_t>(w2[1])));
  report_.Line("mbtowc size query", NumberValue(pf_.multiByteToWideChar("abc", -1, NULL, 0)));

  void* p = pf_.heapAlloc(0);
  report_.Line("heap alloc 0", p != NULL ? "block" : "null");
  pf_.heapFree(p);

  LocalTime t;
  pf_.getLocalTime(&t);
  const bool plausible = t.year >= 2000 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
                         t.day <= 31 && t.hour < 24 && t.minute < 60;
  report_.Line("local time plausible", plausible ? "yes" : "no");
}

// Removes what is below a folder; read-only files lose the attribute first, and each emptied
// subfolder goes after its search is closed. A path that does not fit is left alone, and so is a
// folder whose listing does not fit.
class RemoveVisitor : public appupdate::FolderVisitor {
 public:
  RemoveVisitor() : unfit_(false) {}

  virtual void Enter(Context&, size_t, const Char16*, const Char16*) {}
  virtual bool NotListed(Context&, appupdate::ListFailure why) {
    unfit_ = why == appupdate::kListUnfit;
    return true;
  }
  virtual Step Entry(Context& ctx, appupdate::FolderWalk& walk, const FindData& entry) {
    if (!walk.Extend(QTEXT("\\"), entry.name)) return kNextEntry;
    if ((entry.attributes & kAttrDirectory) != 0) return kDescend;
    DeleteFileEvenReadOnly(ctx, walk.path(0).c_str());
    return kNextEntry;
  }
  virtual void ChildDone(Context& ctx, appupdate::FolderWalk& walk) {
    if (!TakeUnfit()) ctx.pf.removeDirectory(walk.path(0).c_str());
  }
  virtual void ChildFailed(Context&) {}
  virtual void Leave(Context&) {}

  // Whether the folder just finished was one whose listing did not fit; asking clears it.
  bool TakeUnfit() {
    const bool unfit = unfit_;
    unfit_ = false;
    return unfit;
  }

 private:
  bool unfit_;
};

// Removes folder and everything below it.
void RemoveTree(Context& ctx, const Char16* folder) {
  RemoveVisitor visitor;
  appupdate::FolderWalk walk(ctx, QTEXT("\\*.*"));
  walk.Run(visitor, folder, NULL);
  if (!visitor.TakeUnfit()) ctx.pf.removeDirectory(folder);
}

}  // namespace

void ProbeFileSystem(Context& ctx, Report& report) {
  // A scratch folder left by a run that was cut short goes first.
  RemoveTree(ctx, kScratchFolder);
  Probe probe(ctx.pf, report);
  probe.Files();
  probe.Search();
  probe.Copy();
  probe.MoveDeleteRemove();
  probe.Sharing();
  probe.Services();
  RemoveTree(ctx, kScratchFolder);
}

}  // namespace probe
}  // namespace qelm
