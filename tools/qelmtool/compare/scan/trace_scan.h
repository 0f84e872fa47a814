// Finds the trace calls in the shell's source text and reads their literal format strings, so that
// qelmtool compare knows every line the shell can write without a hand-kept list that could fall
// behind the code.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qelm::tool::scan {

struct TraceCall {
  int line = 0;                   // of the call's name in the source
  bool narrow = false;            // an 8-bit trace routine
  std::string format;             // the literal's value in UTF-8, adjacent literals joined
  std::vector<std::string> args;  // the further arguments as written, spaces normalised
};

struct ScanRules {
  std::set<std::string> wide;      // names of the UTF-16 trace routines ("Trace")
  std::set<std::string> narrow;    // names of the 8-bit ones ("Trace8")
  std::size_t formatArgument = 1;  // which argument is the format (0 = the first)
};

// Every call of a trace routine in text. A declaration or definition of one (the name after a
// type) is no call. False with a message naming the line when a call's format argument holds no
// string literal, or when the text cannot be read as C++ tokens (an unterminated literal or
// comment); nothing is guessed, so that a format the scan cannot see breaks the build.
[[nodiscard]] bool ScanTraceCalls(std::string_view text, const ScanRules& rules,
                                  std::vector<TraceCall>* calls, std::string* error);

}  // namespace qelm::tool::scan
