/*
 * Lays out command-line help and turns the end of a CLI11 parse into an exit code. ParseArguments
 * first puts one shared HelpFormatter on the program and its subcommands, then parses. Help and
 * version requests print on stdout and give 0, refused input gives one line on stderr and 2, and a
 * clean parse gives nothing, so the caller goes on. Descriptions pass through Wrap, both as whole
 * paragraphs and as the right-hand column of an option or subcommand entry.
 */
#include "common/cli_parse.h"

#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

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
    return Entry(sub->get_display_name(), sub->get_description());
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

}  // namespace

// Fills lines greedily, word by word, so runs of spaces collapse to one. The width does not
// include the indent, and lengths are counted in bytes.
std::string Wrap(const std::string& text, std::size_t width, std::size_t indent) {
  // Paragraphs are separated by an empty line; a single line break is a space.
  std::vector<std::string> paragraphs(1);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find_first_not_of(' ') == std::string::npos) {
      // A new paragraph is begun only after a filled one, so several empty lines in a row separate
      // like a single one.
      if (!paragraphs.back().empty()) paragraphs.emplace_back();
      continue;
    }
    paragraphs.back() += " " + line;
  }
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
      // The 1 is the joining space. At width 10, "alpha beta" fits exactly (5 + 1 + 4), and
      // "gamma" goes to the next line. The check for an empty line lets an overlong word through
      // without emitting a blank line before it.
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        emit(line);
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) emit(line);
  }
  // Empty text still ends the line, since callers append the result to a line already begun.
  return out.empty() ? "\n" : out;
}

void UseHelpLayout(CLI::App& app) {
  SetLayout(app, std::make_shared<HelpFormatter>());
}

std::optional<int> ParseArguments(CLI::App& app, const std::string& program, int argc,
                                  char** argv) {
  UseHelpLayout(app);
  try {
    // The help and version exceptions derive from ParseError in CLI11, so their handlers must come
    // before the general one, or --help would end with 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    // A message about a subcommand's arguments names the subcommand ("qelmtool bin make").
    std::string where = program;
    const CLI::App* deepest = &app;
    // Without an argument, get_subcommands gives those met on the command line, so the walk
    // follows what the user typed.
    while (!deepest->get_subcommands().empty()) {
      deepest = deepest->get_subcommands().front();
      where += " " + deepest->get_name();
    }
    // CLI11 checks the required options before it complains about words it did not expect; a
    // mistyped option then reads as a missing one, so the unexpected words are told first.
    std::string message = e.what();
    const std::vector<std::string> extra = deepest->remaining();
    // Only a missing-option error is replaced; other errors keep CLI11's message even when words
    // are left over.
    if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && !extra.empty()) {
      message = "the following argument was not expected: " + extra.front();
    }
    std::cerr << where << ": " << Sentence(message) << " (see '" << where << " --help')\n";
    return 2;
  }
  return std::nullopt;
}

std::optional<int> ParseCommandLine(CLI::App& app, const char* command, int argc, char** argv) {
  return ParseArguments(app, std::string("qelmtool ") + command, argc, argv);
}

}  // namespace qelm::tool
