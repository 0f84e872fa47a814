#include "manual/completion_script.h"

#include <functional>

namespace qelm::manual {

namespace {

// Every program and command with a name, depth first: the contexts a cursor can be in.
void Walk(const CommandLine& c, const std::function<void(const CommandLine&)>& visit) {
  visit(c);
  for (const CommandLine& sub : c.commands) Walk(sub, visit);
}

// What the completion offers for a word at the n-th argument: the kinds of the positionals in
// order, the last one standing for the rest when it repeats ("file...").
std::string PositionalKinds(const CommandLine& c) {
  std::string kinds;
  for (const Argument& p : c.positionals) {
    kinds += (kinds.empty() ? "" : " ") + p.kind + (p.repeats ? "..." : "");
  }
  return kinds;
}

// One line of text for a list of candidates: the description up to its first line end.
std::string OneLine(const std::string& text) {
  std::string s;
  for (const char c : text) s += c == '\n' || c == '\t' ? ' ' : c;
  return s;
}

// 'text' for bash, zsh and fish alike where it holds no quote or backslash; otherwise each
// shell's own escape.
std::string Quote(const std::string& text, Shell shell) {
  std::string q = "'";
  for (const char c : text) {
    if (c == '\'') {
      q += shell == Shell::kFish ? "\\'" : "'\\''";
    } else if (c == '\\' && shell == Shell::kFish) {
      q += "\\\\";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// The tables every driver reads, as (table, key, value) rows:
//   commands     CONTEXT          -> the subcommands' names, separated by spaces
//   described    CONTEXT          -> "name<TAB>what it does" lines of subcommands and options
//   options      CONTEXT          -> the options' names
//   values       CONTEXT OPTION   -> the kind of value an option takes (none for a flag: absent)
//   positionals  CONTEXT          -> PositionalKinds
struct Row {
  std::string table;
  std::string key;
  std::string value;
};

std::vector<Row> Rows(const std::vector<CommandLine>& programs) {
  std::vector<Row> rows;
  for (const CommandLine& program : programs) {
    Walk(program, [&rows](const CommandLine& c) {
      std::string commands;
      std::string described;
      std::string options;
      for (const CommandLine& sub : c.commands) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "" + string.
        if (!commands.empty()) commands += ' ';
        commands += sub.word();
        described += sub.word() + "\t" + OneLine(sub.summary) + "\n";
      }
      for (const Argument& o : c.options) {
        for (const std::string& n : o.names) {
          options += (options.empty() ? "" : " ") + n;
          described += n + "\t" + OneLine(o.description) + "\n";
          if (!o.value.empty()) rows.push_back({"values", c.name + " " + n, o.kind});
        }
      }
      if (!commands.empty()) rows.push_back({"commands", c.name, commands});
      rows.push_back({"options", c.name, options});
      rows.push_back({"described", c.name, described});
      const std::string kinds = PositionalKinds(c);
      if (!kinds.empty()) rows.push_back({"positionals", c.name, kinds});
    });
  }
  return rows;
}

}  // namespace

std::string CompletionData(const std::vector<CommandLine>& programs, Shell shell) {
  const std::vector<Row> rows = Rows(programs);
  std::string out;
  switch (shell) {
    case Shell::kBash:
      for (const Row& r : rows) {
        out += "_qelm_" + r.table + "[" + Quote(r.key, shell) + "]=" + Quote(r.value, shell) + "\n";
      }
      break;
    case Shell::kZsh:
      for (const Row& r : rows) {
        out +=
            "_qelm_" + r.table + "+=(" + Quote(r.key, shell) + " " + Quote(r.value, shell) + ")\n";
      }
      break;
    case Shell::kFish:
      // fish has no tables: one function answers "TABLE KEY" with the value.
      out += "function __qelm_data --description 'what the completion of qelmtool knows'\n";
      out += "    switch \"$argv\"\n";
      for (const Row& r : rows) {
        out += "        case " + Quote(r.table + " " + r.key, shell) + "\n";
        out += "            printf '%s' " + Quote(r.value, shell) + "\n";
      }
      out += "        case '*'\n            return 1\n    end\nend\n";
      break;
  }
  return out;
}

bool FillDriver(const std::string& driver, const std::string& data, std::string* script) {
  const std::size_t mark = driver.find(kDataMark);
  if (mark == std::string::npos) return false;
  const std::size_t lineStart = driver.rfind('\n', mark);
  const std::size_t begin = lineStart == std::string::npos ? 0 : lineStart + 1;
  const std::size_t lineEnd = driver.find('\n', mark);
  const std::size_t end = lineEnd == std::string::npos ? driver.size() : lineEnd + 1;
  *script = driver.substr(0, begin) + data + driver.substr(end);
  return true;
}

}  // namespace qelm::manual
