// qelm_cli_docs: the manual pages and the shells' completion of the host programs, made at build
// time from the programs' own command lines.
//
//   qelm_cli_docs --version V --pages DIR --drivers DIR --man OUT --completion OUT PROGRAM...
//
// Each PROGRAM is run with --cli-definition. The manual pages (one for each program and each of
// its commands) go into the --man folder, which is emptied first so that a command gone leaves no
// page; the completion scripts (qelm.bash, _qelmtool, qelm.fish) into the --completion folder.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "manual/command_line.h"
#include "manual/completion_script.h"
#include "manual/man_page.h"
#include "manual/manual_text.h"

namespace {

namespace fs = std::filesystem;
using namespace qelm::manual;

// Replaces *text with the bytes as they stand on disk. An empty file is a success with empty text;
// one that cannot be opened leaves *text as it was.
bool ReadFile(const fs::path& file, std::string* text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFile(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // The flush hands the buffered bytes over before the state is tested, so a write that fails late
  // still gives false instead of going unnoticed in the destructor.
  return static_cast<bool>(out.flush());
}

// What program prints for --cli-definition.
bool Definition(const std::string& program, std::string* text) {
  // popen passes the line to a shell; the quotes keep a path with spaces in one word.
  const std::string command = "'" + program + "' --cli-definition";
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return false;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text->append(buf, n);
  // The exit status counts as well as the output: a program that prints something and then ends
  // with a status other than 0 has failed. The output was appended, so the caller hands in an
  // empty string.
  return ::pclose(p) == 0;
}

int Fail(const std::string& message) {
  std::cerr << "qelm_cli_docs: " << message << "\n";
  return 1;
}

}  // namespace

// The first failure ends the run with status 1 and a message; pages written up to then stay in the
// folder.
int main(int argc, char** argv) {
  std::string version;
  fs::path pages;
  fs::path drivers;
  fs::path man;
  fs::path completion;
  std::vector<std::string> programs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that comes last without its value falls through to the programs. For a folder
    // option not given before, the folder then stays empty and the check below ends in the usage
    // message.
    const bool hasValue = i + 1 < argc;
    if (a == "--version" && hasValue) {
      version = argv[++i];
    } else if (a == "--pages" && hasValue) {
      pages = argv[++i];
    } else if (a == "--drivers" && hasValue) {
      drivers = argv[++i];
    } else if (a == "--man" && hasValue) {
      man = argv[++i];
    } else if (a == "--completion" && hasValue) {
      completion = argv[++i];
    } else {
      programs.push_back(a);
    }
  }
  if (man.empty() || completion.empty() || pages.empty() || drivers.empty() || programs.empty())
    return Fail(
        "usage: qelm_cli_docs --version V --pages DIR --drivers DIR --man OUT "
        "--completion OUT PROGRAM...");

  // Every definition is read before an output folder is touched, so a program that cannot be run
  // or understood leaves the pages of the last build in place.
  std::vector<CommandLine> lines;
  for (const std::string& p : programs) {
    std::string text;
    std::string error;
    CommandLine program;
    if (!Definition(p, &text)) return Fail(p + " --cli-definition failed");
    if (!ReadDefinition(text, &program, &error)) return Fail(p + ": " + error);
    lines.push_back(std::move(program));
  }

  std::error_code ec;
  // Errors of these three calls are not looked at; a folder that could not be made shows up below
  // as a failed write. The completion folder is not emptied, its scripts are just overwritten.
  fs::remove_all(man, ec);
  fs::create_directories(man, ec);
  fs::create_directories(completion, ec);
  // Every page names the programs' pages and its own program's commands.
  std::vector<std::string> programPages;
  for (const CommandLine& p : lines) programPages.push_back(p.pageName() + "(1)");
  for (const CommandLine& program : lines) {
    auto manualText = [&](const std::string& page, ManualText* text) {
      std::string raw;
      std::string error;
      const fs::path file = pages / (page + ".txt");
      // A page needs no text file: the text then stays empty and the page builder puts in its
      // default sections.
      if (!fs::exists(file)) return true;
      if (!ReadFile(file, &raw) || !ReadManualText(raw, text, &error)) {
        // error is still empty when ReadFile was what failed, and that picks the message.
        Fail(file.string() + ": " + (error.empty() ? "cannot be read" : error));
        return false;
      }
      return true;
    };
    PageContext context;
    context.version = "QelmShell " + version;
    for (const std::string& other : programPages) {
      if (other != program.pageName() + "(1)") context.seeAlso.push_back(other);
    }
    std::vector<std::string> commandPages;
    for (const CommandLine& c : program.commands) commandPages.push_back(c.pageName() + "(1)");
    // A copy, so that the commands' own pages, made from context below, do not list all their
    // sibling commands.
    PageContext programContext = context;
    programContext.seeAlso.insert(programContext.seeAlso.end(), commandPages.begin(),
                                  commandPages.end());
    ManualText text;
    if (!manualText(program.pageName(), &text)) return 1;
    if (!WriteFile(man / (program.pageName() + ".1"), ProgramPage(program, text, programContext)))
      return Fail("cannot write into " + man.string());
    // Only the direct commands get a page; their subcommands are described inside it by
    // CommandPage.
    for (const CommandLine& c : program.commands) {
      ManualText own;
      if (!manualText(c.pageName(), &own)) return 1;
      PageContext commandContext = context;
      // The owning program goes to the front, ahead of the other programs.
      commandContext.seeAlso.insert(commandContext.seeAlso.begin(), program.pageName() + "(1)");
      if (!WriteFile(man / (c.pageName() + ".1"), CommandPage(c, own, commandContext)))
        return Fail("cannot write into " + man.string());
    }
  }

  // The zsh script changes its name on the way because zsh's completion system looks for files
  // that start with an underscore.
  const struct {
    const char* driver;
    const char* script;
    Shell shell;
  } scripts[] = {
      {"qelm.bash", "qelm.bash", Shell::kBash},
      {"qelm.zsh", "_qelmtool", Shell::kZsh},
      {"qelm.fish", "qelm.fish", Shell::kFish},
  };
  for (const auto& s : scripts) {
    std::string driver;
    std::string script;
    if (!ReadFile(drivers / s.driver, &driver))
      return Fail((drivers / s.driver).string() + " cannot be read");
    if (!FillDriver(driver, CompletionData(lines, s.shell), &script))
      return Fail((drivers / s.driver).string() + " has no line with " + kDataMark);
    if (!WriteFile(completion / s.script, script))
      return Fail("cannot write " + (completion / s.script).string());
  }
  return 0;
}
