/*
 * Turns a seed into a complete starting state for a boot: the folders and files on the device,
 * leftovers of earlier updates, the package, the files held open and the disturbance of the boot.
 * Generate draws all of it from one random stream, growing most trees through TreeBuilder, and
 * only then applies the knockouts the caller names. These draw nothing, so a state without one
 * part keeps the other draws of its seed. PresentFiles ties the held-open list to the files of the
 * state, and Serialize and Describe turn a finished state into text.
 */
#include "search/start_state.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

#include "search/search_rng.h"
#include "sim/text_convert.h"
#include "support/package_builder.h"

namespace qelm::search {

namespace {

// "\NAND\apps\" and "\flashdisk\TX90R-Update\APP_DATA\apps\": the folders the long paths are
// measured from.
constexpr int kAppsPrefixUnits = 11;
// 10 units for "\flashdisk", 13 for "\TX90R-Update", 9 for "\APP_DATA" and 6 for "\apps\" make 38.
// Under the limit of 259 used below, a relative path in this folder can have at most 221 units.
constexpr int kPackageAppsPrefixUnits = 38;

// The root is the empty string, here as in Join and Depth, so climbing by Parent ends there.
std::string Parent(const std::string& rel) {
  const auto slash = rel.rfind('/');
  return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

std::string BaseName(const std::string& rel) {
  const auto slash = rel.rfind('/');
  return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

int Depth(const std::string& rel) {
  return rel.empty() ? 0 : 1 + static_cast<int>(std::count(rel.begin(), rel.end(), '/'));
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// One draw gives eight bytes, taken from its low end by shifting, so the host's byte order plays
// no part. For n = 10 there are two draws, and six bytes of the second go unused.
std::string RandomBytes(Rng& rng, std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; i += 8) {
    std::uint64_t x = rng.Next();
    for (std::size_t j = i; j < n && j < i + 8; ++j, x >>= 8) s[j] = static_cast<char>(x & 0xFF);
  }
  return s;
}

std::string RandomContent(Rng& rng) {
  // Of 100 files, 8 are empty, 72 have 1 to 2000 bytes, 15 have 2000 to 20000, and 5 have at least
  // 65537, one byte more than a piece.
  const unsigned r = static_cast<unsigned>(rng.Below(100));
  // Now and then a file of more than one 64 KiB piece, so that a cut can stop inside a copy.
  const int size = r < 8    ? 0
                   : r < 80 ? rng.Between(1, 2000)
                   : r < 95 ? rng.Between(2000, 20000)
                            : rng.Between(65537, 140000);
  return RandomBytes(rng, static_cast<std::size_t>(size));
}

// Letters, digits and a few signs; the first unit is a letter, so that every name has a spelling
// in other letter case.
std::string RandomName(Rng& rng, int length) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
  static const char kOthers[] = "abcdefghijklmnopqrstuvwxyz0123456789_-";
  std::string s;
  for (int i = 0; i < length; ++i) {
    // sizeof counts the closing null, which the minus 1 keeps out of the draw.
    char c = i == 0 ? kLetters[rng.Below(26)] : kOthers[rng.Below(sizeof kOthers - 1)];
    if (c >= 'a' && c <= 'z' && rng.Percent(15)) c = static_cast<char>(c - 'a' + 'A');
    s += c;
  }
  return s;
}

std::string RandomFileName(Rng& rng) {
  static const std::vector<std::string> kExtensions = {".dll", ".exe", ".txt", ".dat", ""};
  const unsigned r = static_cast<unsigned>(rng.Below(100));
  // The extension comes on top of this length, so a name can reach 120 + 4 = 124 units.
  const int length = r < 70   ? rng.Between(1, 8)
                     : r < 90 ? rng.Between(9, 30)
                              : rng.Between(60, 120);
  return RandomName(rng, length) + rng.Pick(kExtensions);
}

// A name without ASCII letters comes back unchanged, so a caller that needs a different spelling
// must pass one with a letter.
std::string FlipCase(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

// The folded names already used in each folder of a tree, so that a new name never meets an old
// one in other letter case unless a duplicate is meant.
class TreeBuilder {
 public:
  // Claims what the tree already holds, so a builder can be put on a tree with content. It does
  // not notice entries pushed into the tree by other means afterwards, and it keeps a reference,
  // so the tree must outlive it.
  explicit TreeBuilder(StateTree& tree) : tree_(tree) {
    for (const std::string& f : tree.folders) Claim(f);
    for (const StateFile& f : tree.files) Claim(f.rel);
  }

  bool Free(const std::string& rel) const { return taken_.count(sim::AsciiLower(rel)) == 0; }

  // A folder and the folders above it.
  void AddFolder(const std::string& rel) {
    // Also ends the recursion, at the root or at the first ancestor that exists. A name taken by a
    // file is passed over just as quietly as one taken by a folder.
    if (rel.empty() || !Free(rel)) return;
    // Parents go in first, so the list names a folder after the one that holds it: a/b/c adds a,
    // then a/b, then a/b/c.
    AddFolder(Parent(rel));
    tree_.folders.push_back(rel);
    Claim(rel);
  }
  bool AddFile(const std::string& rel, std::string content, bool readOnly = false) {
    // Both tests come before any change, so a false return leaves the tree as it was. Without the
    // second, adding a/b/c where a is a file would put a folder a/b below that file, because
    // AddFolder passes over the taken name a.
    if (!Free(rel) || !FolderOrRoot(Parent(rel))) return false;
    AddFolder(Parent(rel));
    tree_.files.push_back({rel, std::move(content), readOnly});
    Claim(rel);
    return true;
  }

 private:
  // True when rel can hold entries: the root, a folder of the tree, or a name not yet taken.
  bool FolderOrRoot(const std::string& rel) const {
    if (rel.empty()) return true;
    // The climb to the root fails on the first ancestor that is a file in any letter case, so a
    // file a blocks a/b and a/b/c alike.
    for (const StateFile& f : tree_.files) {
      if (sim::AsciiLower(f.rel) == sim::AsciiLower(rel)) return false;
    }
    return FolderOrRoot(Parent(rel));
  }
  void Claim(const std::string& rel) { taken_.insert(sim::AsciiLower(rel)); }

  StateTree& tree_;
  std::set<std::string> taken_;
};

// Gives at most the number of files asked for, since a file whose name is taken is dropped and not
// drawn again. The first file cannot clash, so asking for one or more gives at least one. Folders
// go down to maxDepth, so a file can lie at maxDepth + 1.
StateTree RandomTree(Rng& rng, int files, int maxDepth) {
  StateTree tree;
  TreeBuilder b(tree);
  // The root is in the list from the start, so Pick never meets an empty one.
  std::vector<std::string> folders = {""};
  for (int i = 0; i < files; ++i) {
    std::string parent = rng.Pick(folders);
    if (Depth(parent) < maxDepth && rng.Percent(40)) {
      const std::string sub = Join(parent, RandomName(rng, rng.Between(1, 10)));
      if (b.Free(sub)) {
        b.AddFolder(sub);
        folders.push_back(sub);
        parent = sub;
      }
    }
    b.AddFile(Join(parent, RandomFileName(rng)), RandomContent(rng));
  }
  return tree;
}

// A chain of short folder names, deeper than any test lists by hand.
void AddDeepChain(Rng& rng, StateTree& tree) {
  TreeBuilder b(tree);
  std::string rel;
  // The file lies one level below the chain, at depth 9 to 25. That is past the 6 that the
  // deep_trees knockout lets stand, while RandomTree with a maxDepth of 4 reaches only 5.
  const int depth = rng.Between(8, 24);
  for (int i = 0; i < depth; ++i) rel = Join(rel, RandomName(rng, rng.Between(1, 3)) + "d");
  b.AddFile(Join(rel, RandomFileName(rng)), RandomContent(rng));
}

// A file whose device path below the folder (prefix units long) is exactly units long: near the
// path buffer's 260 units, on either side of it.
void AddLongPath(Rng& rng, StateTree& tree, int prefix, int units) {
  TreeBuilder b(tree);
  // For 260 units and a prefix of 11, rel is 249: 124 for the folder, 1 for the slash and 124 for
  // the file. With the ranges Generate passes, the folder's name alone has more than 100 units, so
  // the long_paths knockout takes it along with the file.
  const int rel = units - prefix;
  const int first = rel / 2;
  const int second = rel - first - 1;
  b.AddFile(RandomName(rng, first) + "/" + RandomName(rng, second), RandomContent(rng));
}

// A second file beside one of the tree's, equal to it but for letter case, with other bytes.
void AddCaseDuplicate(Rng& rng, StateTree& tree) {
  if (tree.files.empty()) return;
  const StateFile& f = rng.Pick(tree.files);
  // The new bytes go in front, so the twin is 40 bytes longer than its model. It is complete
  // before push_back, which may move the files and leave f dangling, and it is pushed directly
  // because TreeBuilder would refuse the name.
  StateFile twin{Join(Parent(f.rel), FlipCase(BaseName(f.rel))), RandomBytes(rng, 40) + f.content,
                 false};
  tree.files.push_back(std::move(twin));
}

void AddEmptyFolder(Rng& rng, StateTree& tree) {
  TreeBuilder b(tree);
  std::string parent = tree.folders.empty() ? std::string() : rng.Pick(tree.folders);
  if (rng.Percent(50)) parent.clear();
  b.AddFolder(Join(parent, "empty" + RandomName(rng, 3)));
}

void MarkReadOnly(Rng& rng, StateTree& tree) {
  // A file that is already read-only stays so and uses no draw.
  for (StateFile& f : tree.files) f.readOnly = f.readOnly || rng.Percent(40);
}

// What a copy of the tree from a package that was cut part way leaves: some of its files, one of
// them perhaps cut short between two pieces, and the folders above them. Only a file whose path
// fits below the package's "APP_DATA\apps\" can have been copied.
StateTree PartOf(Rng& rng, const StateTree& whole) {
  StateTree part;
  TreeBuilder b(part);
  for (const StateFile& f : whole.files) {
    // A relative path of 221 units gives 259 and can be copied; one of 222 cannot.
    if (!rng.Percent(50) || kPackageAppsPrefixUnits + static_cast<int>(f.rel.size()) > 259) {
      continue;
    }
    std::string content = f.content;
    // From two bytes up, half the content is neither empty nor whole: 3 bytes become 1.
    if (content.size() > 1 && rng.Percent(20)) content.resize(content.size() / 2);
    // Of two names equal but for case AddFile takes only the first, so a part holds at most one of
    // the pair. Read-only flags and folders without a copied file are not carried over.
    b.AddFile(f.rel, std::move(content));
  }
  return part;
}

// A file in the package where the installed tree has a folder of that name, or a folder where it
// has a file.
void AddTypeClash(Rng& rng, StateTree& package, const StateTree& installed) {
  TreeBuilder b(package);
  if (!installed.folders.empty() && (installed.files.empty() || rng.Percent(50))) {
    const std::string& folder = rng.Pick(installed.folders);
    // The installed folder's path becomes a file in the package, unless the package already uses
    // that name, in which case AddFile refuses and the package stays as it was.
    b.AddFile(folder, RandomContent(rng));
  } else if (!installed.files.empty()) {
    const std::string& file = rng.Pick(installed.files).rel;
    // AddFile makes the missing parents, so an installed file a.txt is met by a package folder
    // a.txt holding inner.txt.
    b.AddFile(Join(file, "inner.txt"), RandomContent(rng));
  }
}

StateEntry FolderEntry(const std::string& name, StateTree tree) {
  StateEntry e;
  e.name = name;
  e.tree = std::move(tree);
  return e;
}

StateEntry FileEntry(const std::string& name, std::string content) {
  StateEntry e;
  e.name = name;
  e.folder = false;
  e.content = std::move(content);
  return e;
}

StateImage RandomImage(Rng& rng, const std::string& prefix, const std::string& extension,
                       std::set<std::string>& tags, int minLength, int maxLength) {
  StateImage image;
  char tag[16];
  // Draws until the tag is new to the set. There are 12 * 28 = 336 possible tags, so the set must
  // hold fewer than that or the loop never ends. Draws of 3 and 7 give 260307; the zero padding
  // keeps tags at six digits, so that KeepNewest can compare them as text.
  do {
    std::snprintf(tag, sizeof tag, "26%02d%02d", rng.Between(1, 12), rng.Between(1, 28));
  } while (!tags.insert(tag).second);
  image.tag = tag;
  image.name = prefix + image.tag + extension;
  // The lowest bit is set, so the seed is never 0.
  image.seed = static_cast<std::uint32_t>(rng.Next() | 1);
  image.length = static_cast<std::uint32_t>(rng.Between(minLength, maxLength));
  // At least one step of 0x1000 is added, so the value always differs from the default.
  image.launch =
      testing::kDefaultLaunch + 0x1000u * static_cast<std::uint32_t>(rng.Between(1, 255));
  image.readOnly = rng.Percent(25);
  return image;
}

// The thresholds must rise. With {45, 70, 90}, an r of 0 to 44 gives 0, 45 to 69 gives 1, 70 to 89
// gives 2 and 90 to 99 gives 3, so the result can be as large as the list is long.
int ImageCount(Rng& rng, const std::vector<unsigned>& cumulative) {
  const unsigned r = static_cast<unsigned>(rng.Below(100));
  int n = 0;
  while (n < static_cast<int>(cumulative.size()) && r >= cumulative[static_cast<std::size_t>(n)]) {
    ++n;
  }
  return n;
}

// Visits these trees whether or not the state uses them, for instance s.apps while hasApps is
// false.
void ForEachTree(StartState& s, const std::function<void(StateTree&)>& f) {
  f(s.apps);
  f(s.backupTree);
  f(s.appDelTree);
  f(s.discardTree);
  for (StateEntry& e : s.nandOthers) f(e.tree);
  for (StateEntry& e : s.appDataEntries) f(e.tree);
}

// Folders are tested by their own paths: one that matches goes, while a shorter one above it
// stays, perhaps with nothing left in it.
void DropFiles(StateTree& t, const std::function<bool(const std::string&)>& drop) {
  std::erase_if(t.files, [&](const StateFile& f) { return drop(f.rel); });
  std::erase_if(t.folders, [&](const std::string& d) { return drop(d); });
}

// Keeps the newest of each kind of image.
void KeepNewest(std::vector<StateImage>& images) {
  if (images.size() < 2) return;
  const auto newest =
      std::max_element(images.begin(), images.end(),
                       [](const StateImage& a, const StateImage& b) { return a.tag < b.tag; });
  // The braces copy the newest image before the assignment replaces the vector it lives in.
  images = {*newest};
}

// A part of the state that can be taken out by name. apply works on a state already drawn and gets
// no Rng, so it cannot shift a draw.
struct Knockout {
  const char* name;
  std::function<void(StartState&)> apply;
};

// Generate walks this table from top to bottom, so its order counts. empty_folders stands after
// long_paths and deep_trees, so that it also clears the folders those two have emptied.
const std::vector<Knockout>& Knockouts() {
  static const std::vector<Knockout> k = {
      {"perturbation", [](StartState& s) { s.perturbation.kind = Perturbation::Kind::kNone; }},
      {"recovery_cut", [](StartState& s) { s.perturbation.recoveryCut = 0; }},
      {"held_open", [](StartState& s) { s.heldOpen.clear(); }},
      {"apps_bk", [](StartState& s) { s.backup = BackupLeftover::kNone; }},
      {"bkrm", [](StartState& s) { s.discardLeft = false; }},
      {"apps_mark", [](StartState& s) { s.appsMarked = false; }},
      {"removal_names", [](StartState& s) { s.slots.fill(SlotKind::kFree); }},
      {"app_del", [](StartState& s) { s.appDel = false; }},
      {"os_images", [](StartState& s) { s.osImages.clear(); }},
      {"bootloaders", [](StartState& s) { s.bootloaders.clear(); }},
      {"extra_images",
       [](StartState& s) {
         KeepNewest(s.osImages);
         KeepNewest(s.bootloaders);
       }},
      {"app_data", [](StartState& s) { s.appData = false; }},
      {"app_data_extras",
       [](StartState& s) {
         // The apps entry stays, be it a folder or a plain file.
         std::erase_if(s.appDataEntries, [](const StateEntry& e) { return e.name != "apps"; });
       }},
      {"installed_extras",
       [](StartState& s) {
         std::erase_if(s.nandOthers, [](const StateEntry& e) { return e.name != "other"; });
       }},
      {"case_duplicates",
       [](StartState& s) {
         ForEachTree(s, [](StateTree& t) {
           std::set<std::string> seen;
           // The first spelling in the list stays. AddCaseDuplicate appends its twin, so the
           // original is the one that survives.
           std::erase_if(t.files, [&](const StateFile& f) {
             return !seen.insert(sim::AsciiLower(f.rel)).second;
           });
         });
       }},
      {"read_only",
       [](StartState& s) {
         ForEachTree(s, [](StateTree& t) {
           for (StateFile& f : t.files) f.readOnly = false;
         });
         for (StateImage& i : s.osImages) i.readOnly = false;
         for (StateImage& i : s.bootloaders) i.readOnly = false;
       }},
      {"long_paths",
       [](StartState& s) {
         ForEachTree(s, [](StateTree& t) {
           // This also takes files outside the long chains, since RandomFileName alone can give
           // more than 100 units.
           DropFiles(t, [](const std::string& rel) { return rel.size() > 100; });
         });
       }},
      {"deep_trees",
       [](StartState& s) {
         ForEachTree(s, [](StateTree& t) {
           DropFiles(t, [](const std::string& rel) { return Depth(rel) > 6; });
         });
       }},
      {"unholdable_names", [](StartState& s) { s.unholdableNames.clear(); }},
      {"empty_folders",
       [](StartState& s) {
         ForEachTree(s, [](StateTree& t) {
           // A folder counts as empty when no file lies at any depth below it, so a chain of
           // folders without files goes as a whole. The added slash keeps a file ab/x from
           // counting for a folder a.
           std::erase_if(t.folders, [&](const std::string& d) {
             return std::none_of(t.files.begin(), t.files.end(),
                                 [&](const StateFile& f) { return f.rel.rfind(d + "/", 0) == 0; });
           });
         });
       }},
      {"installed_apps", [](StartState& s) { s.hasApps = false; }},
      {"package", [](StartState& s) { s.package = false; }},
  };
  return k;
}

// Only files are measured, and the depth counts the components of their paths: a/b.txt has depth
// 2, and a tree of bare folders reads as 0 files, depth 0.
std::string TreeSummary(const StateTree& t) {
  int depth = 0;
  std::size_t longest = 0;
  int readOnly = 0;
  for (const StateFile& f : t.files) {
    depth = std::max(depth, Depth(f.rel));
    longest = std::max(longest, f.rel.size());
    readOnly += f.readOnly ? 1 : 0;
  }
  std::set<std::string> folded;
  bool dupes = false;
  // The insert stands left of the "or" so that it runs for each file, even once a duplicate is
  // found.
  for (const StateFile& f : t.files) dupes = !folded.insert(sim::AsciiLower(f.rel)).second || dupes;
  std::string s = std::to_string(t.files.size()) + " files, depth " + std::to_string(depth) +
                  ", longest name path " + std::to_string(longest);
  if (readOnly > 0) s += ", " + std::to_string(readOnly) + " read-only";
  if (dupes) s += ", names equal but for case";
  return s;
}

std::string Images(const std::vector<StateImage>& images) {
  std::string s;
  for (const StateImage& i : images) s += " " + i.name + (i.readOnly ? "(read-only)" : "");
  return s;
}

}  // namespace

// An empty rel gives the folder itself without a closing backslash; "\NAND\apps" and "a/b.dll"
// give "\NAND\apps\a\b.dll".
std::string DevicePath(const std::string& folder, const std::string& rel) {
  std::string p = folder;
  if (!rel.empty()) p += "\\";
  for (char c : rel) p += c == '/' ? '\\' : c;
  return p;
}

// Generate fills backupTree even when there is no backup or only a plain file, so code that reads
// the tree must ask here first.
bool HasBackupFolder(const StartState& s) {
  return s.backup == BackupLeftover::kWhole || s.backup == BackupLeftover::kPartial ||
         s.backup == BackupLeftover::kMarked;
}

// Covers the application, its backup and the package, but not the other NAND folders, bkrm, the
// removal names or APP_DEL. Generate calls it before and after the knockouts and compares the
// strings exactly, so the spelling of a path must not depend on anything a knockout changes.
std::vector<std::string> PresentFiles(const StartState& s) {
  std::vector<std::string> out;
  if (s.hasApps) {
    for (const StateFile& f : s.apps.files) out.push_back(DevicePath("\\NAND\\apps", f.rel));
  }
  if (HasBackupFolder(s)) {
    for (const StateFile& f : s.backupTree.files) {
      out.push_back(DevicePath("\\NAND\\apps_bk", f.rel));
    }
  }
  if (!s.package) return out;
  const std::string update = testing::kUpdateDir;
  if (s.appData) {
    for (const StateEntry& e : s.appDataEntries) {
      const std::string top = DevicePath(update + "\\APP_DATA", e.name);
      // A plain file is listed under its own name; a folder appears only through its files.
      if (!e.folder) out.push_back(top);
      for (const StateFile& f : e.tree.files) out.push_back(DevicePath(top, f.rel));
    }
  }
  for (const StateImage& i : s.osImages) out.push_back(DevicePath(update, i.name));
  for (const StateImage& i : s.bootloaders) out.push_back(DevicePath(update, i.name));
  return out;
}

const std::vector<std::string>& KnockoutNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const Knockout& k : Knockouts()) v.push_back(k.name);
    return v;
  }();
  return names;
}

// Generate passes over names it does not know without any error, so a misspelt one has to be
// caught with this test.
bool IsKnockoutName(const std::string& name) {
  const std::vector<std::string>& n = KnockoutNames();
  return std::find(n.begin(), n.end(), name) != n.end();
}

StartState Generate(std::uint64_t seed, const std::vector<std::string>& without) {
  // The seed is spread first, so that neighbouring seeds give unrelated states.
  Rng rng(seed * 0xD1B54A32D192ED03ull + 0x8CB92BA72F3D8DD7ull);
  // The order and number of the draws below are part of what a seed means: a draw added, removed
  // or moved changes what is drawn after it. Some values are drawn even if the state will not use
  // them, such as s.apps without hasApps.
  StartState s;
  s.seed = seed;

  // The installed application, now and then with a deep chain of folders or a path near the
  // 260 units of a path buffer (on either side of it, and of the three units more that the
  // backup name needs).
  s.hasApps = rng.Percent(92);
  s.apps = RandomTree(rng, rng.Between(1, 7), rng.Between(1, 4));
  if (rng.Percent(70)) TreeBuilder(s.apps).AddFile("ZunTask.exe", RandomContent(rng));
  if (rng.Percent(12)) AddDeepChain(rng, s.apps);
  if (rng.Percent(25)) AddLongPath(rng, s.apps, kAppsPrefixUnits, rng.Between(254, 262));
  // Comes after the files are added, so that the deep and the long ones can be marked too.
  if (rng.Percent(10)) MarkReadOnly(rng, s.apps);
  for (const char* name : {"zunhelp", "manual", "sound"}) {
    if (rng.Percent(50)) s.nandOthers.push_back(FolderEntry(name, RandomTree(rng, 2, 2)));
  }
  // A folder of another program, which no package names unless it says so.
  StateTree other;
  TreeBuilder(other).AddFile("keep.txt", "another program's file");
  s.nandOthers.push_back(FolderEntry("other", other));

  // What an interrupted or half-finished earlier update left at "\NAND\apps_bk", by this shell or
  // an earlier version of it.
  const unsigned backup = static_cast<unsigned>(rng.Below(100));
  // The chances are 50, 10, 12, 16 and 12 in 100, in the order written.
  s.backup = backup < 50   ? BackupLeftover::kNone
             : backup < 60 ? BackupLeftover::kWhole
             : backup < 72 ? BackupLeftover::kPartial
             : backup < 88 ? BackupLeftover::kMarked
                           : BackupLeftover::kPlainFile;
  s.backupTree = RandomTree(rng, rng.Between(2, 7), 3);
  if (s.backup == BackupLeftover::kPartial) {
    // A deletion that stopped part way, after the new application beside it had verified.
    s.hasApps = true;
    std::vector<StateFile> kept;
    for (const StateFile& f : s.backupTree.files) {
      if (rng.Percent(50)) kept.push_back(f);
    }
    // If the draws kept nothing or everything, all files but the first are kept instead: of three,
    // the second and third. begin() + 1 is valid because RandomTree, asked for two or more, gives
    // at least one. The folder list is not touched, so some folders may be left without files.
    if (kept.empty() || kept.size() == s.backupTree.files.size()) {
      kept.assign(s.backupTree.files.begin() + 1, s.backupTree.files.end());
    }
    s.backupTree.files = kept;
  }
  // Beside a marked backup the application never has the mark, and no draw is made for it.
  s.appsMarked = s.backup != BackupLeftover::kMarked && rng.Percent(5);
  s.discardLeft = rng.Percent(8);
  // PartOf may take no file at all, so bkrm can be an empty folder.
  s.discardTree = PartOf(rng, RandomTree(rng, rng.Between(1, 5), 3));

  // The removal names: mostly free, sometimes a mix, sometimes every one of them taken.
  const unsigned scene = static_cast<unsigned>(rng.Below(100));
  // A scene below 40 leaves all names free, 40 to 79 chooses a kind for each name by itself, and
  // 80 or more leaves none free. Foreign folders occur only in the mixed scene.
  for (int i = 0; i < kRemovalSlots; ++i) {
    const unsigned r = static_cast<unsigned>(rng.Below(100));
    SlotKind k = SlotKind::kFree;
    if (scene >= 40 && scene < 80) {
      k = r < 55   ? SlotKind::kFree
          : r < 72 ? SlotKind::kShellMade
          : r < 77 ? SlotKind::kForeign
          : r < 89 ? SlotKind::kOtherCase
                   : SlotKind::kPlainFile;
    } else if (scene >= 80) {
      k = r < 40 ? SlotKind::kShellMade : r < 70 ? SlotKind::kOtherCase : SlotKind::kPlainFile;
    }
    s.slots[static_cast<std::size_t>(i)] = k;
    std::string spelling = "TX90R-Del" + std::to_string(i);
    // The spelling starts out equal to the usual one, so the body runs at least once, and it runs
    // again if no letter was flipped. Digits and the dash pass through FlipCase unchanged:
    // TX90R-Del3 may become tX90r-dEl3, which still folds to the same name. A spelling is stored
    // for each slot, whatever its kind.
    while (spelling == "TX90R-Del" + std::to_string(i)) {
      for (char& c : spelling) {
        if (rng.Percent(50)) c = FlipCase(std::string(1, c))[0];
      }
    }
    s.slotSpelling[static_cast<std::size_t>(i)] = spelling;
  }

  // The package.
  s.package = rng.Percent(85);
  s.appDel = rng.Percent(15);
  s.appDelUndeletable = rng.Percent(50);
  s.appDelTree = RandomTree(rng, rng.Between(1, 3), 2);
  std::set<std::string> tags;
  const int osCount = ImageCount(rng, {45, 70, 90});
  for (int i = 0; i < osCount; ++i) {
    s.osImages.push_back(RandomImage(rng, "X7nk_", ".bin", tags, 8000, 100000));
  }
  // Two images of one kind never share a tag, but after this an OS image and a bootloader may.
  tags.clear();
  const int bootCount = ImageCount(rng, {55, 90});
  for (int i = 0; i < bootCount; ++i) {
    s.bootloaders.push_back(RandomImage(rng, "X7boot_", ".nb0", tags, 5000, 30000));
  }

  s.appData = rng.Percent(70);
  // Below 85 apps is a folder, from 85 to 89 a plain file, and from 90 on the package has no such
  // entry. The tree is drawn and altered in all three cases.
  const unsigned appsKind = static_cast<unsigned>(rng.Below(100));
  StateTree apps = RandomTree(rng, rng.Between(1, 6), rng.Between(1, 4));
  if (rng.Percent(15)) AddCaseDuplicate(rng, apps);
  if (rng.Percent(20)) AddEmptyFolder(rng, apps);
  if (rng.Percent(20)) MarkReadOnly(rng, apps);
  // The clash is with the application as drawn so far; beside a marked backup s.apps may still be
  // replaced further down.
  if (rng.Percent(15)) AddTypeClash(rng, apps, s.apps);
  // These relative paths have 214 to 223 units, so they fall on both sides of the 221 that fit.
  if (rng.Percent(10)) AddLongPath(rng, apps, kPackageAppsPrefixUnits, rng.Between(252, 261));
  if (rng.Percent(10)) AddDeepChain(rng, apps);
  if (rng.Percent(7)) {
    // These names go into a list of their own and not into the tree, so PresentFiles does not
    // offer them as files to hold open.
    s.unholdableNames.push_back(rng.Percent(50) ? "..\\..\\windows\\success.wav" : "sub\\x.dll");
  }
  if (appsKind < 85) {
    s.appDataEntries.push_back(FolderEntry("apps", std::move(apps)));
  } else if (appsKind < 90) {
    s.appDataEntries.push_back(FileEntry("apps", RandomContent(rng)));
  }
  for (const char* name : {"zunhelp", "manual", "sound"}) {
    const unsigned r = static_cast<unsigned>(rng.Below(100));
    StateTree t = RandomTree(rng, rng.Between(1, 3), 2);
    if (rng.Percent(10)) AddCaseDuplicate(rng, t);
    if (rng.Percent(10)) AddEmptyFolder(rng, t);
    // Of 100 draws, 35 give a folder, 3 a plain file and the rest no entry; the tree is drawn each
    // time.
    if (r < 35) {
      s.appDataEntries.push_back(FolderEntry(name, std::move(t)));
    } else if (r < 38) {
      s.appDataEntries.push_back(FileEntry(name, RandomContent(rng)));
    }
  }
  if (rng.Percent(30)) {
    if (rng.Percent(50)) {
      s.appDataEntries.push_back(FileEntry("readme.txt", RandomContent(rng)));
    } else {
      s.appDataEntries.push_back(FolderEntry("extra", RandomTree(rng, 2, 2)));
    }
  }
  if (rng.Percent(10)) {
    StateTree t;
    TreeBuilder(t).AddFile("added.txt", RandomContent(rng));
    // Here the package does name the other program's folder put on NAND above, with a file that is
    // not yet in it.
    s.appDataEntries.push_back(FolderEntry("other", t));
  }

  // Beside a marked backup: nothing, part of a copy of this package's application (or of an
  // earlier one), or the whole of this package's, which verified before the cut.
  if (s.backup == BackupLeftover::kMarked) {
    // Points into s.appDataEntries, so nothing may be added to that vector before the last use
    // below. It stays null without a package or APP_DATA, and when apps is a plain file or not
    // there.
    const StateEntry* pkgApps = nullptr;
    for (const StateEntry& e : s.appDataEntries) {
      if (e.name == "apps" && e.folder && s.package && s.appData) pkgApps = &e;
    }
    const unsigned beside = static_cast<unsigned>(rng.Below(100));
    // Replaces the earlier draw of hasApps. Any application beside a marked backup counts as
    // unfinished, even a whole copy.
    s.hasApps = beside >= 30;
    s.appsUnfinished = s.hasApps;
    // Only a package whose every path fits can have verified.
    const bool verifiable =
        pkgApps != nullptr &&
        std::all_of(pkgApps->tree.files.begin(), pkgApps->tree.files.end(), [](const StateFile& f) {
          return kPackageAppsPrefixUnits + static_cast<int>(f.rel.size()) <= 259;
        });
    // A draw of 85 takes the whole tree, duplicates and read-only flags included. If one of its
    // paths has 222 units, the same draw falls through to the branch below and gives a part.
    if (beside >= 80 && verifiable) {
      s.apps = pkgApps->tree;
    } else if (beside >= 30) {
      // PartOf returns a new tree before the assignment, so s.apps can be both source and target.
      s.apps = PartOf(rng, pkgApps != nullptr && rng.Percent(70) ? pkgApps->tree : s.apps);
    }
  }

  // Files held open by other programs, drawn from every file the boot may touch.
  const std::vector<std::string> candidates = PresentFiles(s);
  const int held = ImageCount(rng, {65, 90});
  // 65 states in 100 ask for no file, 25 for one and 10 for two. The picks are independent, so one
  // path can come up twice. With no candidates the loop must not run, since Pick would take a
  // remainder by zero.
  for (int i = 0; i < held && !candidates.empty(); ++i) {
    s.heldOpen.push_back(rng.Pick(candidates));
  }

  // The boot under test: one failed call or one power cut, and now and then a second cut in the
  // first recovery boot.
  s.perturbation.kind =
      rng.Percent(50) ? Perturbation::Kind::kFault : Perturbation::Kind::kPowerCut;
  s.perturbation.kindPick = rng.Fraction();
  s.perturbation.nthPick = rng.Fraction();
  // 0 means no second cut. The value is drawn apart from the kind, and each of the two has its own
  // knockout.
  s.perturbation.recoveryCut = rng.Percent(12) ? static_cast<std::uint32_t>(rng.Between(1, 64)) : 0;

  for (const Knockout& k : Knockouts()) {
    // The table is walked, not the caller's list, so the order of the names and repeats among them
    // make no difference.
    if (std::find(without.begin(), without.end(), k.name) != without.end()) k.apply(s);
  }
  // Only a file that is there can be held open: one that a knockout removed is held no more.
  const std::vector<std::string> present = PresentFiles(s);
  // If a file in apps_bk was held and apps_bk is knocked out, the new list lacks its path and the
  // hold goes too.
  std::erase_if(s.heldOpen, [&](const std::string& h) {
    return std::find(present.begin(), present.end(), h) == present.end();
  });
  s.without = without;
  return s;
}

// Parts the state does not use are left out, such as backupTree when apps_bk is a plain file. The
// seed and the knockout names are not written either, so two seeds that lead to the same state
// give the same text.
std::string Serialize(const StartState& s) {
  std::string out;
  const auto tree = [&](const char* what, const StateTree& t) {
    out += what;
    for (const std::string& d : t.folders) out += " d:" + d;
    for (const StateFile& f : t.files) {
      // Content is given as its size and std::hash, whose values may differ between standard
      // libraries, so texts from different builds cannot be compared.
      out += " f:" + f.rel + ":" + std::to_string(f.content.size()) + ":" +
             std::to_string(std::hash<std::string>()(f.content)) + (f.readOnly ? ":ro" : "");
    }
    out += "\n";
  };
  const auto entries = [&](const char* what, const std::vector<StateEntry>& v) {
    for (const StateEntry& e : v) {
      // A plain file's bytes go in raw, so the result can hold nulls and line breaks and is not
      // meant for display.
      out +=
          std::string(what) + " " + e.name + (e.folder ? " folder" : " file " + e.content) + "\n";
      tree("  ", e.tree);
    }
  };
  const auto images = [&](const char* what, const std::vector<StateImage>& v) {
    for (const StateImage& i : v) {
      out += std::string(what) + " " + i.name + " " + std::to_string(i.seed) + " " +
             std::to_string(i.length) + " " + std::to_string(i.launch) + (i.readOnly ? " ro" : "") +
             "\n";
    }
  };
  out += s.hasApps ? "apps\n" : "no apps\n";
  if (s.hasApps) tree("apps", s.apps);
  entries("nand", s.nandOthers);
  out += "backup " + std::to_string(static_cast<int>(s.backup)) + "\n";
  if (HasBackupFolder(s)) tree("backup", s.backupTree);
  if (s.appsUnfinished) out += "apps unfinished\n";
  if (s.appsMarked) out += "apps marked\n";
  if (s.discardLeft) tree("bkrm", s.discardTree);
  for (std::size_t i = 0; i < s.slots.size(); ++i) {
    out += "slot " + std::to_string(static_cast<int>(s.slots[i])) + " " + s.slotSpelling[i] + "\n";
  }
  if (s.appDel) {
    out += s.appDelUndeletable ? "app_del undeletable\n" : "app_del\n";
    tree("app_del", s.appDelTree);
  }
  if (s.package) {
    out += "package\n";
    images("os", s.osImages);
    images("boot", s.bootloaders);
    if (s.appData) {
      entries("app_data", s.appDataEntries);
      for (const std::string& n : s.unholdableNames) out += "unholdable " + n + "\n";
    }
  }
  for (const std::string& h : s.heldOpen) out += "held " + h + "\n";
  const Perturbation& p = s.perturbation;
  // std::to_string writes six decimals, so picks that differ by less can come out equal.
  out += "perturbation " + std::to_string(static_cast<int>(p.kind)) + " " +
         std::to_string(p.kindPick) + " " + std::to_string(p.nthPick) + " " +
         std::to_string(p.recoveryCut) + "\n";
  return out;
}

std::string Describe(const StartState& s) {
  std::string d;
  d += s.hasApps ? std::string(s.appsUnfinished ? "apps, an unfinished copy: " : "apps: ") +
                       TreeSummary(s.apps)
                 : "no apps";
  if (s.appsMarked) d += ", with the shell's backup mark";
  // Indexed by the value of BackupLeftover: the strings must stand in the order of the
  // enumeration, and a new value needs one here.
  static const char* const kBackup[] = {"none", "whole, unmarked", "partial, unmarked",
                                        "a plain file", "marked by this shell"};
  d += "; apps_bk: " + std::string(kBackup[static_cast<int>(s.backup)]);
  if (HasBackupFolder(s)) d += " (" + std::to_string(s.backupTree.files.size()) + " files)";
  if (s.discardLeft) d += "; bkrm half deleted (" + TreeSummary(s.discardTree) + ")";
  d += "; NAND:";
  for (const StateEntry& e : s.nandOthers) d += " " + e.name;
  // Indexed by the value of SlotKind, so a new kind needs a larger array, and the labels below
  // rely on the order of the kinds.
  int counts[5] = {0, 0, 0, 0, 0};
  for (SlotKind k : s.slots) ++counts[static_cast<int>(k)];
  d += "; removal names: " + std::to_string(counts[1]) + " shell-made, " +
       std::to_string(counts[2]) + " foreign, " + std::to_string(counts[3]) + " in other case, " +
       std::to_string(counts[4]) + " plain files";
  if (s.appDel) d += s.appDelUndeletable ? "; APP_DEL (undeletable)" : "; APP_DEL";
  if (s.package) {
    d += "; package:";
    if (!s.osImages.empty()) d += " OS" + Images(s.osImages) + ";";
    if (!s.bootloaders.empty()) d += " bootloader" + Images(s.bootloaders) + ";";
    if (s.appData) {
      d += " APP_DATA";
      for (const StateEntry& e : s.appDataEntries) {
        d += " " + e.name + (e.folder ? " (" + TreeSummary(e.tree) + ")" : " (a plain file)");
      }
      for (const std::string& n : s.unholdableNames) d += " [" + n + "]";
    }
  } else {
    d += "; no package";
  }
  if (!s.heldOpen.empty()) {
    d += "; held open:";
    for (const std::string& h : s.heldOpen) d += " " + h;
  }
  switch (s.perturbation.kind) {
    case Perturbation::Kind::kNone:
      d += "; boot undisturbed";
      break;
    case Perturbation::Kind::kFault:
      d += "; boot with one failed call";
      break;
    case Perturbation::Kind::kPowerCut:
      d += "; boot with one power cut";
      break;
  }
  // Stands outside the switch because a recovery cut can go with any kind, even with a boot that
  // is itself undisturbed.
  if (s.perturbation.recoveryCut != 0) d += ", the first recovery cut too";
  return d;
}

}  // namespace qelm::search
