/*
 * Decides from a relative path alone whether an entry belongs to the shell: Components folds and
 * splits the path, and IsOwn matches its first two components against fixed names and the two
 * folded sets the constructor fills.
 */
#include "search/own_names.h"

#include "sim/text_convert.h"

namespace qelm::search {

namespace {

std::vector<std::string> Components(const std::string& rel) {
  std::vector<std::string> out;
  std::string part;
  for (char c : rel) {
    if (c == '/') {
      if (!part.empty()) out.push_back(sim::AsciiLower(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) out.push_back(sim::AsciiLower(part));
  return out;
}

}  // namespace

bool IsRemovalName(const std::string& name) {
  const std::string f = sim::AsciiLower(name);
  // The length is tested first so that f[9] exists: TX90R-Del7 has ten characters and passes,
  // TX90R-Del12 has eleven and fails.
  return f.size() == 10 && f.rfind("tx90r-del", 0) == 0 && f[9] >= '0' && f[9] <= '9';
}

OwnNames::OwnNames(const std::vector<std::string>& packageTops,
                   const std::vector<std::string>& foreignRemovalNames) {
  for (const std::string& t : packageTops) packageTops_.insert(sim::AsciiLower(t));
  for (const std::string& f : foreignRemovalNames) foreign_.insert(sim::AsciiLower(f));
}

bool OwnNames::IsOwn(const std::string& rel) const {
  const std::vector<std::string> c = Components(rel);
  if (c.size() < 2) return false;
  if (c[0] == "flashdisk") {
    if (c[1] == "tx90r-update" || c[1] == "k3_sysinfo" || c[1] == "binfs_check.log") return true;
    // A removal name that was not taken before the boots is the shell's when it appears; one
    // that was taken by someone else stays theirs.
    return IsRemovalName(c[1]) && foreign_.count(c[1]) == 0;
  }
  if (c[0] == "nand") {
    if (c[1] == "apps" || c[1] == "apps_bk" || c[1] == "bkrm" || packageTops_.count(c[1]) != 0) {
      return true;
    }
    // The size must exceed 7, the length of "k3_" and ".sys" together, so that something stands
    // between them: K3_A.sys passes, K3_.sys does not.
    return c.size() == 2 && c[1].rfind("k3_", 0) == 0 && c[1].size() > 7 &&
           c[1].compare(c[1].size() - 4, 4, ".sys") == 0;
  }
  return false;
}

}  // namespace qelm::search
