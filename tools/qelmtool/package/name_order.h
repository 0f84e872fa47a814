// The order in which a person reads the names of image files: "r10" after "r2", "1.10" after
// "1.9". The shell does not choose this way (it compares tags code unit by code unit); the check
// uses this order to spot names whose look and whose fate disagree.
#pragma once

#include <string_view>

namespace qelm::tool {

// Negative, zero or positive as a sorts before, with or after b: runs of decimal digits compare
// by their value, every other character without regard to ASCII case.
int NaturalCompare(std::u16string_view a, std::u16string_view b);

}  // namespace qelm::tool
