/*
 * Turns the JSON lines a program prints about itself into one CommandLine tree. ReadDefinition
 * takes the first non-empty line as the program with its commands, then puts each later line in
 * the place of the command with the same full name. ReadCommand and ReadArgument do the work for
 * one JSON object, the former calling itself for nested commands. They throw on a field that is
 * missing or has the wrong type, and ReadDefinition turns that into its error message.
 */
#include "manual/command_line.h"

#include <nlohmann/json.hpp>

#include <sstream>

namespace qelm::manual {

namespace {

using nlohmann::json;

// A positional has a single name, which also serves as its value's name; its default and needs
// stay empty because they are read for options only.
Argument ReadArgument(const json& j, bool positional) {
  Argument a;
  if (positional) {
    a.names.push_back(j.at("name").get<std::string>());
    a.value = a.names.front();
  } else {
    a.names = j.at("names").get<std::vector<std::string>>();
    a.value = j.at("value").get<std::string>();
    a.defaultValue = j.at("default").get<std::string>();
    a.needs = j.at("needs").get<std::vector<std::string>>();
  }
  a.kind = j.at("kind").get<std::string>();
  a.description = j.at("description").get<std::string>();
  a.required = j.at("required").get<bool>();
  a.repeats = j.at("repeats").get<bool>();
  return a;
}

CommandLine ReadCommand(const json& j) {
  CommandLine c;
  c.name = j.at("name").get<std::string>();
  c.description = j.at("description").get<std::string>();
  for (const json& p : j.at("positionals")) c.positionals.push_back(ReadArgument(p, true));
  for (const json& o : j.at("options")) c.options.push_back(ReadArgument(o, false));
  for (const json& s : j.at("commands")) {
    CommandLine sub = ReadCommand(s);
    sub.summary = FirstSentence(sub.description);
    c.commands.push_back(std::move(sub));
  }
  return c;
}

}  // namespace

std::string CommandLine::word() const {
  const std::size_t space = name.rfind(' ');
  return space == std::string::npos ? name : name.substr(space + 1);
}

std::string CommandLine::pageName() const {
  std::string page = name;
  for (char& c : page) {
    if (c == ' ') c = '-';
  }
  return page;
}

// Line ends become spaces, so a sentence wrapped over two lines comes out as one. The first letter
// is lowered only when no second capital follows: "Writes" becomes "writes", "BIN" stays.
std::string FirstSentence(const std::string& text) {
  std::string first;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      first += ' ';
      continue;
    }
    // A sentence ends at its full stop; what follows a colon only details it.
    const bool end = i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\n';
    // The mark counts only before a space, a line end or the end of the text, and is itself
    // dropped: "Writes qelm.bin to disk. Then more" gives "writes qelm.bin to disk".
    if ((c == '.' || c == ':') && end) break;
    first += c;
  }
  // A list of commands reads in lower case: "writes a BIN image".
  if (first.size() > 1 && first[0] >= 'A' && first[0] <= 'Z' &&
      !(first[1] >= 'A' && first[1] <= 'Z'))
    first[0] = static_cast<char>(first[0] - 'A' + 'a');
  return first;
}

bool ReadDefinition(const std::string& text, CommandLine* program, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  bool first = true;
  try {
    while (std::getline(lines, line)) {
      if (line.empty()) continue;
      const json j = json::parse(line);
      if (first) {
        *program = ReadCommand(j);
        // A program's own subcommands are its commands' summaries; each command's definition
        // follows on its own line.
        for (CommandLine& c : program->commands) c.summary = c.description;
        first = false;
        continue;
      }
      CommandLine c = ReadCommand(j);
      bool placed = false;
      for (CommandLine& known : program->commands) {
        // Full names are compared, "qelmtool bin" and not "bin", and only among the program's
        // direct commands.
        if (known.name != c.name) continue;
        // ReadCommand sets summaries for nested commands but not for the one it returns, so the
        // summary from the program's line must be saved before known is overwritten.
        c.summary = known.summary;
        known = std::move(c);
        placed = true;
        break;
      }
      if (!placed) {
        *error = c.name + " is no command of " + program->name;
        return false;
      }
    }
  } catch (const std::exception& e) {
    *error = std::string("not a command-line definition: ") + e.what();
    return false;
  }
  // Reached with first still set when the text was empty or held only empty lines.
  if (first) {
    *error = "an empty command-line definition";
    return false;
  }
  return true;
}

}  // namespace qelm::manual
