// The commands of qelmtool. Each is a subcommand of qelmtool's one command line: SetUp<Name> gives
// the command its description, arguments and options, and returns what runs it once the command
// line is parsed, which returns the exit code (command_exit.h: 0 success, 1 the check found a
// fault, 2 usage).
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

namespace qelm::tool {

using CommandRun = std::function<int()>;

CommandRun SetUpInit(CLI::App& app);
CommandRun SetUpToc(CLI::App& app);
CommandRun SetUpMap(CLI::App& app);
CommandRun SetUpBin(CLI::App& app);
CommandRun SetUpSign(CLI::App& app);
CommandRun SetUpCrc(CLI::App& app);
CommandRun SetUpPackage(CLI::App& app);
CommandRun SetUpKeygen(CLI::App& app);
CommandRun SetUpSignPackage(CLI::App& app);
CommandRun SetUpCheck(CLI::App& app);
CommandRun SetUpTry(CLI::App& app);
CommandRun SetUpCompare(CLI::App& app);
CommandRun SetUpSweepMerge(CLI::App& app);
CommandRun SetUpProbeCompare(CLI::App& app);

}  // namespace qelm::tool
