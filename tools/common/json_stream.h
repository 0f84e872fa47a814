// A text that holds several JSON values one after the other, as a pipe of results gives them: one
// per line (JSON Lines), or whole pretty-printed objects concatenated, with or without blanks
// between them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qelm::tool {

// The values of text in order, each as its own text, found by their brackets and quotes alone
// (without parsing, and in one pass over the text whatever it holds). A value that is not closed
// runs to the end of the text; parsing it then tells what is wrong with it.
std::vector<std::string_view> SplitJsonValues(std::string_view text);

}  // namespace qelm::tool
