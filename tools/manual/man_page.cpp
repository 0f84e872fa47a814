/*
 * Builds the roff source of a manual page from a CommandLine, the page's own ManualText and its
 * PageContext. ProgramPage and CommandPage both begin with Front, which gives the sections from
 * NAME to OPTIONS, add their own COMMANDS section, and end with Common, which gives the closing
 * ones. Descriptions, names and block texts are escaped by Roff as they enter the page, with Bold
 * and Italic calling it themselves; text must not go through it twice, or the backslashes it put
 * in would be printed. The pieces end in a newline so that the next request starts a line of its
 * own.
 */
#include "manual/man_page.h"

#include <algorithm>
#include <sstream>

#include "common/paragraphs.h"

namespace qelm::manual {

namespace {

// Changes only a to z, whatever the locale: "qelmtool-bin" becomes "QELMTOOL-BIN".
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Takes plain text and escapes it here. \fR goes back to roman, not to the font before, so these
// calls cannot be nested.
std::string Bold(const std::string& s) {
  return "\\fB" + Roff(s) + "\\fR";
}

std::string Italic(const std::string& s) {
  return "\\fI" + Roff(s) + "\\fR";
}

// "--device DIR", "-o, --output FILE", "FOLDER...".
std::string ArgumentForm(const Argument& a, bool positional) {
  // The dots for a repeated argument are added here for positionals only; Synopsis adds them for
  // options.
  if (positional) return Italic(a.names.front()) + (a.repeats ? "..." : "");
  std::string form;
  for (std::size_t i = 0; i < a.names.size(); ++i) form += (i == 0 ? "" : ", ") + Bold(a.names[i]);
  if (!a.value.empty()) form += " " + Italic(a.value);
  return form;
}

// The name an option is best known by: its long name.
std::string LongName(const Argument& a) {
  // Relies on the definition listing the long name last: "-o", "--output" gives "--output". The
  // list must not be empty.
  return a.names.back();
}

bool IsHelp(const Argument& a) {
  return LongName(a) == "--help";
}

// qelmtool try FOLDER --device DIR [--power-cut-sweep] ...
std::string Synopsis(const CommandLine& c) {
  std::string s = ".B " + Roff(c.name) + "\n";
  for (const Argument& o : c.options) {
    // Left out of the synopsis only; Options still lists it.
    if (IsHelp(o)) continue;
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on " " + string.
    std::string form = Bold(LongName(o));
    if (!o.value.empty()) form.append(" ").append(Italic(o.value));
    if (o.repeats) form += "...";
    // Each part goes on a source line of its own, and roff fills them into one line with spaces
    // between. A required option stands bare, "--device DIR"; an optional flag is bracketed,
    // "[--power-cut-sweep]".
    s += o.required ? form + "\n" : "[" + form + "]\n";
  }
  if (!c.commands.empty()) {
    s += Italic("COMMAND") + " ...\n";
  }
  for (const Argument& p : c.positionals) {
    const std::string form = ArgumentForm(p, true);
    s += p.required ? form + "\n" : "[" + form + "]\n";
  }
  return s;
}

std::string Options(const CommandLine& c) {
  std::string s;
  auto item = [&s](const std::string& form, const Argument& a) {
    // The help's short descriptions, as sentences.
    std::string text = a.description;
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
      text[0] = static_cast<char>(text[0] - 'a' + 'A');
    if (!text.empty() && text.back() != '.') text += '.';
    // The notes follow the description as short sentences, which is why it was given a full stop
    // first. "folder to write to" with default "out" and need "--device" becomes "Folder to write
    // to. Default: out. Only together with --device."
    std::vector<std::string> notes;
    if (a.required) notes.emplace_back("Required");
    if (!a.defaultValue.empty()) notes.push_back("Default: " + a.defaultValue);
    for (const std::string& n : a.needs) notes.push_back("Only together with " + n);
    for (const std::string& n : notes) text += " " + n + ".";
    // .TP takes the next line as the tag and what follows as the indented text, so form has to
    // stay on one line.
    s += ".TP\n" + form + "\n" + Roff(text) + "\n";
  };
  for (const Argument& p : c.positionals) item(ArgumentForm(p, true), p);
  for (const Argument& o : c.options) item(ArgumentForm(o, false), o);
  return s;
}

std::string Description(const std::string& text) {
  std::string s;
  bool first = true;
  for (const std::string& p : tool::Paragraphs(text)) {
    // The first paragraph follows a heading directly and needs no .PP to separate it.
    s += (first ? "" : ".PP\n") + Roff(p) + "\n";
    first = false;
  }
  return s;
}

std::string Blocks(const std::vector<Block>& blocks) {
  std::string s;
  for (const Block& b : blocks) {
    switch (b.kind) {
      case Block::kParagraph: {
        std::string joined;
        // The lines are joined before escaping, so the line breaks of the source text do not show
        // in the page and roff wraps the paragraph itself.
        for (const std::string& l : b.text) joined += (joined.empty() ? "" : " ") + l;
        s += ".PP\n" + Roff(joined) + "\n";
        break;
      }
      case Block::kTerm: {
        std::string joined;
        for (const std::string& l : b.text) joined += (joined.empty() ? "" : " ") + l;
        s += ".TP\n" + Bold(b.term) + "\n" + Roff(joined) + "\n";
        break;
      }
      case Block::kExample:
        // .nf turns filling off, so an example keeps its line breaks. Each line is escaped
        // separately because each could start with a dot. .fi and .RE must close the block, or the
        // rest of the page would stay unfilled and indented.
        s += ".PP\n.RS 4\n.nf\n";
        for (const std::string& l : b.text) s += Roff(l) + "\n";
        s += ".fi\n.RE\n";
        break;
    }
  }
  return s;
}

// A section of the page's text, or what holds when the page has none.
std::string Section(const ManualText& text, const std::string& heading,
                    const std::vector<Block>& otherwise) {
  // A heading that is present wins even when it has no blocks; the default stands in only for a
  // missing one.
  const auto it = text.find(heading);
  return ".SH " + heading + "\n" + Blocks(it != text.end() ? it->second : otherwise);
}

std::vector<Block> Paragraph(const std::string& s) {
  return {Block{Block::kParagraph, "", {s}}};
}

std::string Common(const CommandLine& c, const ManualText& text, const PageContext& context) {
  std::string s;
  s += Section(text, "EXIT STATUS",
               {Block{Block::kTerm, "0", {"It did what it was asked to do."}},
                Block{Block::kTerm, "1", {"It found a fault in what it was given to judge."}},
                Block{Block::kTerm,
                      "2",
                      {"The command line was wrong, or an input could not be read or taken; one "
                       "line on standard error says why."}}});
  s += Section(text, "ENVIRONMENT", Paragraph(c.name + " reads no environment variable."));
  s += Section(text, "FILES",
               Paragraph(c.name + " reads and writes only what its command line "
                                  "names."));
  s += Section(text, "EXAMPLES",
               {Block{Block::kParagraph, "", {"What it takes, and what each option does:"}},
                Block{Block::kExample, "", {c.name + " --help"}}});
  // The generated references come first; those from the page's text are added after them, without
  // duplicates.
  std::vector<std::string> seeAlso = context.seeAlso;
  if (const auto it = text.find("SEE ALSO"); it != text.end()) {
    for (const Block& b : it->second) {
      for (const std::string& l : b.text) {
        std::istringstream refs(l);
        for (std::string ref; std::getline(refs, ref, ',');) {
          // For a reference of blanks only, find_first_not_of gives npos and the whole string is
          // erased; the next line then works on an empty string, and the test below skips it.
          ref.erase(0, ref.find_first_not_of(' '));
          ref.erase(ref.find_last_not_of(' ') + 1);
          if (!ref.empty() && std::find(seeAlso.begin(), seeAlso.end(), ref) == seeAlso.end())
            seeAlso.push_back(ref);
        }
      }
    }
  }
  if (!seeAlso.empty()) {
    s += ".SH SEE ALSO\n";
    for (std::size_t i = 0; i < seeAlso.size(); ++i) {
      const std::string& ref = seeAlso[i];
      const std::size_t paren = ref.find('(');
      const std::string comma = i + 1 < seeAlso.size() ? "," : "";
      if (paren == std::string::npos) {
        s += Roff(ref + comma) + "\n";
      } else {
        // .BR sets its arguments in turn bold and roman with no space between: "qelmtool-bin(1)"
        // gives the name in bold, then "(1),". The comma belongs to the second argument so that it
        // follows the bracket directly.
        s += ".BR " + Roff(ref.substr(0, paren)) + " " + ref.substr(paren) + comma + "\n";
      }
    }
  }
  return s;
}

std::string Header(const std::string& page, const std::string& summary,
                   const PageContext& context) {
  // The date field of .TH is left empty, so the same input gives the same page on any day. The
  // NAME line has to keep the form "name \- summary", which whatis and apropos read for their
  // index.
  return ".\\\" Made from the program's own command line by qelm_cli_docs; not to be edited.\n"
         ".TH " +
         Upper(page) + " 1 \"\" \"" + Roff(context.version) +
         "\" \"QelmShell\"\n"
         // Command lines and paths are not to be hyphenated or stretched.
         ".nh\n.ad l\n"
         ".SH NAME\n" +
         Roff(page) + " \\- " + Roff(summary) + "\n";
}

}  // namespace

std::string Roff(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // One pass over the input, so the backslashes written here are not escaped again. "\e" prints
    // a backslash, and "\-" a plain minus that can be copied into a shell.
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // A line that starts with a dot or a quote would be read as a request.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  // The same guard for the later lines of the text: a dot or quote after a newline gets the
  // zero-width "\&" in front, so "a", newline, ".b" is printed and not run as a request.
  std::string safe;
  for (std::size_t i = 0; i < out.size(); ++i) {
    safe += out[i];
    if (out[i] == '\n' && i + 1 < out.size() && (out[i + 1] == '.' || out[i + 1] == '\''))
      safe += "\\&";
  }
  return safe;
}

namespace {

// NAME, SYNOPSIS (with a line for each subcommand when subcommands is set), DESCRIPTION (the
// command's own, then the page's) and OPTIONS.
std::string Front(const CommandLine& c, const std::string& summary, const ManualText& text,
                  const PageContext& context, bool subcommands) {
  std::string s = Header(c.pageName(), summary, context);
  s += ".SH SYNOPSIS\n" + Synopsis(c);
  if (subcommands) {
    // .br starts a new output line; without it the synopses would be filled into one paragraph.
    for (const CommandLine& sub : c.commands) s += ".br\n" + Synopsis(sub);
  }
  s += ".SH DESCRIPTION\n" + Description(c.description);
  if (const auto it = text.find("DESCRIPTION"); it != text.end()) s += Blocks(it->second);
  return s + ".SH OPTIONS\n" + Options(c);
}

}  // namespace

std::string ProgramPage(const CommandLine& program, const ManualText& text,
                        const PageContext& context) {
  // ReadDefinition gives a program no summary of its own, so it is taken from the description. The
  // commands' synopses are left out here, as each command has its own page.
  std::string s = Front(program, FirstSentence(program.description), text, context, false);
  if (!program.commands.empty()) {
    s += ".SH COMMANDS\n";
    for (const CommandLine& c : program.commands) {
      // The space before "(1)." only separates the two arguments of .BR and is not printed.
      s += ".TP\n" + Bold(c.word()) + "\n" + Roff(c.summary) + "; see\n.BR " + Roff(c.pageName()) +
           " (1).\n";
    }
  }
  return s + Common(program, text, context);
}

std::string CommandPage(const CommandLine& command, const ManualText& text,
                        const PageContext& context) {
  // The summary is the one from the program's own list, which ReadDefinition carried over.
  std::string s = Front(command, command.summary, text, context, true);
  if (!command.commands.empty()) {
    s += ".SH COMMANDS\n";
    for (const CommandLine& sub : command.commands) {
      // Subcommands have no page of their own, so their description and options are given here in
      // full.
      s += ".SS \"" + Roff(sub.name) + "\"\n" + Description(sub.description);
      // .PP ends the description's last paragraph, so the option list starts from the normal
      // margin.
      s += ".PP\n" + Options(sub);
    }
  }
  return s + Common(command, text, context);
}

}  // namespace qelm::manual
