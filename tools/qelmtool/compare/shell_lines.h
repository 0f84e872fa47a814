// Which lines of a debug output the shell can have written, read from the catalogue of its trace
// formats. A format is cut at its line ends into pieces; a line is the shell's when pieces make it
// up whole: the first any piece, every further one the start of a format (a new write on the same
// line), every one but the last a piece that its format leaves open, the last one a piece its
// format ends with a line end. So the lines that several writes make ("MAC Change: ... => "
// followed by the new address) are the shell's as well.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/trace.h"
#include "qelmtool/compare/trace_catalogue.h"

namespace qelm::tool {

// What a shell line is made of, as far as the comparison needs it.
struct ShellLineParse {
  int format = -1;  // index into the catalogue of the format the line begins with
  // The line with the fields filled from the platform's clock replaced by one U+0001 each, so that
  // two lines written at different times compare equal; empty when the line has no such field and
  // so is its own key (CaptureLine::key), which spares a second copy of every line.
  std::u16string key;
};

class ShellLineCatalogue {
 public:
  // The longest text a shell line can have. One write of the shell is cut to its line buffer; the
  // lines that several writes make (a MAC address change, the serial number's digits) are two
  // writes' worth at the very most. A longer text is none of the shell's, and is not searched:
  // the search's work grows with the square of a line's length.
  static constexpr std::size_t kLongestLine = 2 * kLineCapacity;

  ShellLineCatalogue(const TraceFormatEntry* entries, std::size_t count);
  // The catalogue made from the shell's own sources.
  static const ShellLineCatalogue& Shell();

  // Nothing when no sequence of pieces makes up the line (given without its line end), and for a
  // line longer than kLongestLine.
  [[nodiscard]] std::optional<ShellLineParse> Parse(const std::u16string& line) const;
  // Whether text is the beginning of a shell line (or a whole one): what the first part of a
  // line split by the capture must be. False for a text longer than kLongestLine.
  [[nodiscard]] bool Viable(const std::u16string& text) const;

  struct Conversion {
    char16_t kind = 0;  // d i u x X B c s S
    bool left = false;
    int width = 0;
    int precision = -1;
    bool clock = false;  // filled from the platform's local time
  };
  struct Element {
    bool literal = true;
    char16_t ch = 0;
    Conversion conv;
  };
  struct Piece {
    std::vector<Element> elements;
    int format = 0;
    bool first = false;   // begins its format
    bool closed = false;  // a line end follows it in its format
    bool hasClock = false;
    std::size_t literalLead = 0;  // elements at its start that are literal text
  };

 private:
  struct Reached {
    bool yes = false;
    std::size_t from = 0;
    bool fromStart = false;
    std::size_t piece = 0;
  };
  struct Search {
    std::vector<Reached> open;  // per position: reached after an open piece, and how
    Reached last;               // the closed piece that ends the line
  };

  void Add(int format, const TraceFormatEntry& e);
  // Every end position of a match of piece p's elements from firstElement on over text from
  // start; *reachesEnd is set when the text ends at some point of the piece.
  void Ends(const Piece& p, const std::u16string& text, std::size_t start, std::size_t firstElement,
            std::vector<std::size_t>* ends, bool* reachesEnd) const;
  // The search for pieces making up line (partial: making up a beginning of one).
  bool Run(const std::u16string& line, bool partial, Search* s) const;

  std::vector<Piece> pieces_;
};

}  // namespace qelm::tool
