// Which file of an image pattern the shell chooses, told the way a person can follow it: the
// choice is made by the shell's own FindNewestImage; the explanation spells out its comparison
// and says when the chosen name is not the one that looks newest.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/shell_state.h"

namespace qelm::tool {

struct ImageChoice {
  std::vector<std::string> names;  // every match, in the order the directory search returns them
  std::string chosen;              // file name, empty when nothing matched
  // The chosen file's device path exactly as the shell's FindNewestImage leaves it.
  std::u16string devicePath;
  std::vector<std::string> explanation;
  // Set when another match looks newer (natural order) than the chosen one: one sentence.
  std::optional<std::string> disagreement;
  // Set when another match has the chosen one's tag: the device then takes whichever its
  // directory lists first, an order the host cannot know.
  std::optional<std::string> tie;
};

// folder is the update folder's device path, pattern one of the image patterns ("\X7nk_*.bin").
ImageChoice ChooseImage(Context& ctx, const std::u16string& folder, const std::u16string& pattern);

// Why a second image of a kind in one package is a fault, in one sentence: the device writes the
// chosen one and deletes the other unwritten, and which one it chooses follows the tag rule, not
// what the names may mean to a person.
std::string SecondImage(const std::string& unused, const std::string& chosen, const char* kind);

// The selection tag of a file name as the shell takes it, in UTF-8.
std::string TagOf(const std::string& fileName);

}  // namespace qelm::tool
