/*
 * Walks a CLI11 program and writes its arguments, options and subcommands as one JSON object.
 * Describe does the walk and calls itself for nested subcommands, but stops at a CommandApp, which
 * it only names, because that one is described by a call of its own. ValueKind supplies the kind
 * of each value from its name in the help.
 */
#include "common/cli_definition.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "common/cli_parse.h"

namespace qelm::tool {

namespace {

using nlohmann::ordered_json;

// The option's value as the help names it; empty for a flag.
std::string ValueName(const CLI::Option* opt) {
  // CLI11 gives a flag the type size 0, which is what marks it here.
  return opt->get_type_size() == 0 ? std::string() : opt->get_type_name();
}

// The second test counts single items, so an option that takes several at once, such as a pair,
// repeats as well.
bool Repeats(const CLI::Option* opt) {
  return opt->get_expected_max() > 1 || opt->get_items_expected_max() > 1;
}

// The name is passed in whole, as CLI11 knows only the last word of it: "qelmtool bin" and the
// subcommand "make" give "qelmtool bin make". An ordered_json keeps its keys in the order they are
// set.
ordered_json Describe(const CLI::App& app, const std::string& name) {
  ordered_json j;
  j["name"] = name;
  j["description"] = app.get_description();
  j["footer"] = app.get_footer();
  ordered_json positionals = ordered_json::array();
  ordered_json options = ordered_json::array();
  for (const CLI::Option* opt : app.get_options()) {
    // Options CLI11 hides (no group) and the old spellings the help leaves out are no one's to
    // learn or be offered.
    if (opt->get_group().empty() || opt->get_group() == kOldSpellings) continue;
    // An option that can be given by a dashed name goes to the options, even if it has a
    // positional name too.
    if (!opt->nonpositional()) {
      const std::string valueName = opt->get_name(true);
      positionals.push_back({{"name", valueName},
                             {"kind", ValueKind(valueName)},
                             {"description", opt->get_description()},
                             {"required", opt->get_required()},
                             {"repeats", Repeats(opt)}});
      continue;
    }
    ordered_json names = ordered_json::array();
    // CLI11 keeps the names without their dashes, so they are put back here.
    for (const std::string& s : opt->get_snames()) names.push_back("-" + s);
    for (const std::string& l : opt->get_lnames()) names.push_back("--" + l);
    ordered_json needs = ordered_json::array();
    for (const CLI::Option* n : opt->get_needs()) needs.push_back(n->get_name());
    const std::string valueName = ValueName(opt);
    // The value's name is empty for a flag, and ValueKind would call that "text"; "none" is
    // therefore chosen first.
    options.push_back({{"names", names},
                       {"value", valueName},
                       {"kind", valueName.empty() ? "none" : ValueKind(valueName)},
                       {"description", opt->get_description()},
                       {"required", opt->get_required()},
                       {"repeats", Repeats(opt)},
                       {"default", opt->get_default_str()},
                       {"needs", needs}});
  }
  j["positionals"] = positionals;
  j["options"] = options;
  ordered_json commands = ordered_json::array();
  // The empty filter asks for every subcommand defined; without an argument CLI11 returns only
  // those parsed from a command line.
  for (const CLI::App* sub : app.get_subcommands({})) {
    // A command's definition is a line of its own; its program's line names it with its summary.
    if (const auto* command = dynamic_cast<const CommandApp*>(sub)) {
      // Has the same keys as a full definition, left empty, so a reader can treat both alike.
      commands.push_back({{"name", name + " " + sub->get_name()},
                          {"description", command->summary()},
                          {"footer", ""},
                          {"positionals", ordered_json::array()},
                          {"options", ordered_json::array()},
                          {"commands", ordered_json::array()}});
      continue;
    }
    commands.push_back(Describe(*sub, name + " " + sub->get_name()));
  }
  j["commands"] = commands;
  return j;
}

}  // namespace

// Names are compared whole and with their case. A new name for a file or folder value has to be
// added here, or it falls through to "text" and the completion offers nothing.
std::string ValueKind(const std::string& valueName) {
  if (valueName == "DIR" || valueName == "FOLDER") return "folder";
  if (valueName == "FILE" || valueName == "LOG" || valueName == "LOG2" || valueName == "PREFIX" ||
      valueName == "PIECE@ADDRESS" || valueName == "KEY.pub" || valueName == "KEY.sec")
    return "file";
  if (valueName == "COMMAND") return "command";
  return "text";
}

// dump() without an indent writes no line breaks, and those inside a description are escaped, so
// the result stays one line.
std::string DescribeCommandLine(const CLI::App& app, const std::string& name) {
  return Describe(app, name).dump();
}

}  // namespace qelm::tool
