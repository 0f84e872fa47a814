// Manual pages in roff (man(7)), made from a command's definition and its hand-written sections:
// NAME, SYNOPSIS, DESCRIPTION and OPTIONS from the command line itself, then EXIT STATUS,
// ENVIRONMENT, FILES and EXAMPLES from the page's text (or, for a command that has none yet, what
// holds for every command), and SEE ALSO.
#pragma once

#include <string>
#include <vector>

#include "manual/command_line.h"
#include "manual/manual_text.h"

namespace qelm::manual {

struct PageContext {
  std::string version;               // "qelmtool 0.1.0"
  std::vector<std::string> seeAlso;  // pages named at the end, "qelmtool(1)"
};

// The page of a program (qelmtool(1), qelmshell(1)): for one with commands, a list of them that
// points to their own pages.
std::string ProgramPage(const CommandLine& program, const ManualText& text,
                        const PageContext& context);

// The page of one command (qelmtool-try(1)), with its subcommands in it (qelmtool-bin(1)).
std::string CommandPage(const CommandLine& command, const ManualText& text,
                        const PageContext& context);

// Text as roff takes it: a backslash as \e, a hyphen as \-, nothing taken for a request.
std::string Roff(const std::string& text);

}  // namespace qelm::manual
