/*
 * Walks a host folder tree depth first and collects, as coded sentences, the entries that the
 * device's file system could not hold. TreeProblems starts the recursion, and the calls of Walk
 * append to one shared vector. A problem does not stop the walk: an offending entry is reported
 * and its siblings are still examined.
 */
#include "qelmtool/package/package_tree.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "sim/text_convert.h"

namespace qelm::tool {

namespace fs = std::filesystem;

namespace {

bool ValidUtf8(const std::string& s) {
  bool ok = true;
  (void)sim::Utf16ToUtf8(sim::Utf8ToUtf16(s), &ok);
  // The bytes must also survive the trip to UTF-16 and back unchanged, so a name the conversion
  // alters is refused even if ok stayed true.
  return ok && sim::Utf16ToUtf8(sim::Utf8ToUtf16(s)) == s;
}

// Characters the device's file system refuses in a name.
bool RefusedCharacter(unsigned char c) {
  return c < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' ||
         c == '<' || c == '>' || c == '|';
}

void Walk(const fs::path& dir, const std::string& shown, std::vector<TreeProblem>& out) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) entries.push_back(e);
  if (ec) {
    out.push_back({"entry-unreadable", shown + " cannot be read: " + ec.message()});
    return;
  }
  // Sorted by path so that problems come out in the same order on each run, whatever order the
  // host lists the folder in.
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) {
              return a.path() < b.path();
            });
  std::map<std::string, std::string> byFoldedName;
  for (const fs::directory_entry& e : entries) {
    const std::string name = e.path().filename().string();
    const std::string path = shown + "/" + name;
    const fs::file_status st = e.symlink_status(ec);
    // Links are tested first and skipped, so a link to a folder is not entered and cannot lead the
    // recursion in a circle.
    if (fs::is_symlink(st)) {
      out.push_back({"symbolic-link", path + " is a symbolic link; put the file itself there"});
      continue;
    }
    if (!fs::is_regular_file(st) && !fs::is_directory(st)) {
      out.push_back({"special-file", path + " is neither a file nor a folder"});
      continue;
    }
    if (!ValidUtf8(name)) {
      out.push_back({"name-not-utf8", path + ": the name is not UTF-8 text"});
      continue;
    }
    for (unsigned char c : name) {
      if (RefusedCharacter(c)) {
        // One report per name is enough, hence the break. Control characters are shown as '?' to
        // keep them out of the message. The name still goes on to the letter-case check.
        out.push_back({"name-refused-character",
                       path + ": the device's file system refuses the character '" +
                           std::string(1, static_cast<char>(c >= 0x20 ? c : '?')) + "' in a name"});
        break;
      }
    }
    const std::string folded = sim::AsciiLower(name);
    // emplace keeps the first name for a folded key, and later ones are each reported against it:
    // "README", "Readme" and "readme" give two problems, both naming "README". The map belongs to
    // one folder, so equal names in different folders do not clash.
    auto [it, inserted] = byFoldedName.emplace(folded, name);
    if (!inserted) {
      out.push_back({"names-differ-in-case",
                     shown + "/" + it->second + " and " + path +
                         " differ only in letter case; on the device they are one entry"});
    }
    if (fs::is_directory(st)) Walk(e.path(), path, out);
  }
}

}  // namespace

std::vector<TreeProblem> TreeProblems(const fs::path& root, const std::string& shownAs) {
  std::vector<TreeProblem> out;
  Walk(root, shownAs, out);
  return out;
}

}  // namespace qelm::tool
