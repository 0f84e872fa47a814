// Finds the trace calls in the shell's source text and reads their literal format strings, so that
// qelmtool compare knows every line the shell can write without a hand-kept list that could fall
// behind the code.
#pragma once

#include <map>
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

// A routine that writes to the debug output.
struct TraceRoutine {
  bool narrow = false;           // 8-bit text
  std::size_t textArgument = 1;  // which argument is the format or text (0 = the first)
  bool formatted = true;         // false: the text is written as it stands, a '%' is a '%'
};

struct ScanRules {
  std::map<std::string, TraceRoutine> routines;  // by name ("Trace", "outputDebugString")
};

// Every call of a trace routine in text. A declaration or definition of one (the name after a
// type) is no call. False with a message naming the line when a call's format or text argument
// holds no string literal, or when the text cannot be read as C++ tokens (an unterminated literal
// or comment); nothing is guessed, so that a format the scan cannot see breaks the build.
[[nodiscard]] bool ScanTraceCalls(std::string_view text, const ScanRules& rules,
                                  std::vector<TraceCall>* calls, std::string* error);

}  // namespace qelm::tool::scan
