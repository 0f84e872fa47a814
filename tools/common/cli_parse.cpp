#include "common/cli_parse.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include "common/cli_definition.h"
#include "common/command_exit.h"
#include "common/paragraphs.h"
#include "common/text_format.h"

namespace qelm::tool {

namespace {

// Usage first (what to type), then what the program does, then its arguments.
class HelpFormatter final : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    // CLI11 uses Sub mode for a subcommand printed inside its parent's full help; that block keeps
    // the library's expanded form instead of the usage-first order below.
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    std::ostringstream out;
    out << make_usage(app, name);
    if (!app->get_description().empty()) out << "\n" << Wrap(app->get_description(), kHelpWidth);
    out << make_positionals(app);
    out << OptionGroups(app, mode);
    out << make_subcommands(app, mode);
    const std::string footer = app->get_footer();
    if (!footer.empty()) out << "\n" << Wrap(footer, kHelpWidth);
    return out.str();
  }

  // The base's make_groups (which is not virtual), without the old spellings.
  std::string OptionGroups(const CLI::App* app, CLI::AppFormatMode mode) const {
    std::string out;
    for (const std::string& group : app->get_groups()) {
      if (group.empty() || group == kOldSpellings) continue;
      // Positionals already have their own section from make_positionals, so the filter keeps them
      // out of the groups.
      const std::vector<const CLI::Option*> opts =
          app->get_options([app, mode, &group](const CLI::Option* opt) {
            return opt->get_group() == group && opt->nonpositional() &&
                   (mode != CLI::AppFormatMode::Sub ||
                    (app->get_help_ptr() != opt && app->get_help_all_ptr() != opt));
          });
      // A group left with no options after the filter gets no heading.
      if (opts.empty()) continue;
      if (!out.empty()) out += "\n";
      out += make_group(group, false, opts);
    }
    return out;
  }

  std::string make_option(const CLI::Option* opt, bool positional) const override {
    return Entry(make_option_name(opt, positional) + make_option_opts(opt), make_option_desc(opt));
  }

  std::string make_subcommand(const CLI::App* sub) const override {
    const auto* command = dynamic_cast<const CommandApp*>(sub);
    return Entry(sub->get_display_name(),
                 command != nullptr ? command->summary() : sub->get_description());
  }

 private:
  // "  name      description", the description wrapped in its column.
  std::string Entry(const std::string& name, const std::string& description) const {
    const std::size_t column = get_column_width();
    std::string out = "  " + name;
    if (description.empty()) return out + "\n";
    // At least one space must separate name and description. With a column of 30, a name of 27
    // characters makes out 29 long and gets one space; a name of 28 makes it 30, so the
    // description starts on the next line, at the column.
    if (out.size() + 1 > column) {
      out += "\n" + std::string(column, ' ');
    } else {
      out += std::string(column - out.size(), ' ');
    }
    // The first line already stands at the column, so Wrap indents only the later ones, and its
    // width is what the column leaves of kHelpWidth.
    return out + Wrap(description, kHelpWidth - column, column);
  }
};

// Recurses because a subcommand that already exists does not pick up a formatter set on its parent
// later. The empty filter asks CLI11 for all defined subcommands; the call without an argument
// would give only the parsed ones.
void SetLayout(CLI::App& app, const std::shared_ptr<HelpFormatter>& formatter) {
  app.formatter(formatter);
  for (CLI::App* sub : app.get_subcommands({})) SetLayout(*sub, formatter);
}

// CLI11 starts its messages with a capital letter; ours continue after "program: ".
std::string Sentence(std::string message) {
  // A second capital marks an abbreviation, which keeps its case: "The" becomes "the", "OS" stays.
  if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z' &&
      (message.size() < 2 || !(message[1] >= 'A' && message[1] <= 'Z'))) {
    message[0] = static_cast<char>(message[0] - 'A' + 'a');
  }
  return message;
}

bool IsTopOfAType(std::uint64_t max) {
  return max == std::numeric_limits<std::uint32_t>::max() ||
         max == std::numeric_limits<std::uint64_t>::max();
}

// What CLI11's own checks and conversions say about a value, in the sentence WholeNumber gives:
// "--jobs: Value 0 not in range 0.000000 to 1797...000" (a range check) and "Could not convert:
// --jobs = 1.5" (a value of the wrong kind). Messages of other shapes are left as they are.
std::string PlainValueSentence(const CLI::ParseError& e, const CLI::App& app) {
  const std::string message = e.what();
  if (dynamic_cast<const CLI::ValidationError*>(&e) != nullptr) {
    const std::size_t colon = message.find(": ");
    if (colon == std::string::npos) return message;
    const std::string name = message.substr(0, colon);
    const std::string rest = message.substr(colon + 2);
    // WholeNumber's sentence goes on from the option's name.
    if (rest.rfind("takes ", 0) == 0) return name + " " + rest;
    const std::string value = "Value ";
    const std::size_t range = rest.find(" not in range ");
    const std::size_t to = rest.find(" to ", range == std::string::npos ? 0 : range + 14);
    if (rest.rfind(value, 0) != 0 || range == std::string::npos || to == std::string::npos)
      return message;
    const std::string given = rest.substr(value.size(), range - value.size());
    const double low = std::strtod(rest.c_str() + range + 14, nullptr);
    const double high = std::strtod(rest.c_str() + to + 4, nullptr);
    if (high > 1e300)
      return Format("%s takes a number above %g, not '%s'", name.c_str(), low, given.c_str());
    return Format("%s takes a number from %g to %g, not '%s'", name.c_str(), low, high,
                  given.c_str());
  }
  if (dynamic_cast<const CLI::ConversionError*>(&e) != nullptr) {
    const std::string prefix = "Could not convert: ";
    const std::size_t equals = message.find(" = ");
    if (message.rfind(prefix, 0) != 0 || equals == std::string::npos) return message;
    const std::string name = message.substr(prefix.size(), equals - prefix.size());
    const std::string given = message.substr(equals + 3);
    std::string kind;
    for (const CLI::Option* opt : app.get_options()) {
      if (opt->check_name(name)) kind = opt->get_type_name();
    }
    const bool whole = kind == "UINT" || kind == "INT" || kind == "N";
    const bool number = whole || kind == "FLOAT" || kind == "NUMBER";
    if (!number) return Format("%s cannot take '%s'", name.c_str(), given.c_str());
    return Format("%s takes %s, not '%s'", name.c_str(), whole ? "a whole number" : "a number",
                  given.c_str());
  }
  return message;
}

// The command or subcommand the words were meant for: the deepest one parsed.
const CLI::App* Deepest(const CLI::App& app, const std::string& program, std::string* where) {
  const CLI::App* deepest = &app;
  *where = program;
  while (!deepest->get_subcommands().empty()) {
    deepest = deepest->get_subcommands().front();
    *where += " " + deepest->get_name();
  }
  return deepest;
}

// The first word nobody took, and who left it: the program itself when a word stands before the
// command (or in place of one), otherwise the command or subcommand the word came after.
struct LeftOver {
  const CLI::App* holder = nullptr;
  std::string where;
  std::string word;
};

std::optional<LeftOver> FirstLeftOver(const CLI::App& app, const std::string& program) {
  LeftOver left;
  left.where = program;
  for (const CLI::App* a = &app;;) {
    const std::vector<std::string> words = a->remaining(false);
    if (!words.empty()) {
      left.holder = a;
      left.word = words.front();
      return left;
    }
    if (a->get_subcommands().empty()) return std::nullopt;
    a = a->get_subcommands().front();
    left.where += " " + a->get_name();
  }
}

// A program of commands names what it could not place in its own words.
bool TakesACommand(const CLI::App& app) {
  return app.get_parent() == nullptr && app.get_require_subcommand_min() > 0;
}

// The line that tells a word nobody took; message says what CLI11 made of it, when it said more
// than the first word ("the following arguments were not expected: a b").
int TellLeftOver(const LeftOver& left, const std::string& program, std::string message = "") {
  if (TakesACommand(*left.holder)) {
    if (left.word[0] == '-') {
      std::cerr << program << ": no option '" << left.word << "' before a command";
    } else {
      std::cerr << program << ": no command '" << left.word << "'";
    }
    std::cerr << " (see '" << program << " --help')\n";
    return kExitUsage;
  }
  if (message.empty()) message = "the following argument was not expected: " + left.word;
  std::cerr << left.where << ": " << message << " (see '" << left.where << " --help')\n";
  return kExitUsage;
}

void PrintDefinitions(const CLI::App& app, const std::string& program) {
  std::cout << DescribeCommandLine(app, program) << "\n";
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (dynamic_cast<const CommandApp*>(sub) == nullptr) continue;
    std::cout << DescribeCommandLine(*sub, program + " " + sub->get_name()) << "\n";
  }
}

}  // namespace

CLI::Validator WholeNumber(std::uint64_t min, std::uint64_t max) {
  return CLI::Validator(
      [min, max](std::string& input) -> std::string {
        bool digits = !input.empty();
        for (const char c : input) digits = digits && c >= '0' && c <= '9';
        // Digits alone, so that strtoull takes neither a sign nor blanks; it reports a number
        // beyond 64 bits.
        errno = 0;
        const unsigned long long n = digits ? std::strtoull(input.c_str(), nullptr, 10) : 0;
        const bool fits = digits && errno == 0 && n <= max;
        if (fits && n >= min) return std::string();
        if (digits && !fits) {
          return "takes a whole number from " + Grouped(min) + " to " + Grouped(max) + ", not " +
                 input;
        }
        const std::string range = IsTopOfAType(max)
                                      ? "of " + Grouped(min) + " or more"
                                      : "from " + Grouped(min) + " to " + Grouped(max);
        return "takes a whole number " + range + ", not " + (digits ? input : "'" + input + "'");
      },
      "");
}

std::string Wrap(const std::string& text, std::size_t width, std::size_t indent) {
  const std::vector<std::string> paragraphs = Paragraphs(text);
  std::string out;
  bool first = true;
  auto emit = [&](const std::string& line) {
    out += (first ? std::string() : std::string(indent, ' ')) + line + "\n";
    first = false;
  };
  for (std::size_t p = 0; p < paragraphs.size(); ++p) {
    if (p != 0) out += "\n";
    std::istringstream words(paragraphs[p]);
    std::string line;
    for (std::string word; words >> word;) {
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        emit(line);
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) emit(line);
  }
  return out.empty() ? "\n" : out;
}

void UseHelpLayout(CLI::App& app) {
  SetLayout(app, std::make_shared<HelpFormatter>());
}

const CLI::App* FindSubcommand(const CLI::App& app, const std::string& name) {
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_name() == name) return sub;
  }
  return nullptr;
}

std::optional<int> ParseArguments(CLI::App& app, const std::string& program, int argc,
                                  char** argv) {
  UseHelpLayout(app);
  if (argc == 2 && std::strcmp(argv[1], kDefinitionFlag) == 0) {
    PrintDefinitions(app, program);
    return kExitOk;
  }
  if (argc == 3 && std::strcmp(argv[2], kDefinitionFlag) == 0) {
    const CLI::App* command = FindSubcommand(app, argv[1]);
    if (dynamic_cast<const CommandApp*>(command) != nullptr) {
      std::cout << DescribeCommandLine(*command, program + " " + command->get_name()) << "\n";
      return kExitOk;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // CLI11 answers --help before it looks at the other words; one it cannot place ("qelmtool
    // help bin nosuch") is a mistake all the same.
    if (const std::optional<LeftOver> left = FirstLeftOver(app, program)) {
      return TellLeftOver(*left, program);
    }
    std::cout << app.help();
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return kExitOk;
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what() << "\n";
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    // CLI11 checks the required options (and the command a program requires) before it
    // complains about words it did not expect; a mistyped option or command then reads as a
    // missing one, so the unexpected words are told first.
    const std::optional<LeftOver> left = FirstLeftOver(app, program);
    if (left && dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
      return TellLeftOver(*left, program);
    }
    if (left && dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
      return TellLeftOver(*left, program, Sentence(e.what()));
    }
    // A message about a subcommand's arguments names the subcommand ("qelmtool bin make").
    std::string where;
    const CLI::App* deepest = Deepest(app, program, &where);
    std::cerr << where << ": " << Sentence(PlainValueSentence(e, *deepest)) << " (see '" << where
              << " --help')\n";
    return kExitUsage;
  }
  return std::nullopt;
}

}  // namespace qelm::tool
