// qelmtool: makes, inspects and tries simulated devices and update packages.
#include <cstdio>
#include <cstring>

#include "qelmtool/commands/commands.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int, char**);
  const char* summary;
};

constexpr Command kCommands[] = {
    {"init", qelm::tool::CmdInit, "create a new simulated device"},
    {"toc", qelm::tool::CmdToc, "print the TOC page of a device's NAND"},
    {"map", qelm::tool::CmdMap, "print a device's NAND as a block map"},
    {"bin", qelm::tool::CmdBin, "make or inspect a BIN image (bin make, bin info)"},
    {"sign", qelm::tool::CmdSign, "append the signature trailer to an OS image"},
    {"crc", qelm::tool::CmdCrc, "write the CRC sidecar of a file"},
    {"package", qelm::tool::CmdPackage, "lay out an update folder"},
    {"check", qelm::tool::CmdCheck, "judge an update folder as the shell would"},
    {"try", qelm::tool::CmdTry, "apply an update folder to a copy of a device"},
    {"compare", qelm::tool::CmdCompare, "hold a real device's boot log against the simulation"},
};

void Usage(std::FILE* out) {
  std::fprintf(out, "usage: qelmtool COMMAND [ARGS...]\n\ncommands:\n");
  for (const Command& c : kCommands) std::fprintf(out, "  %-8s %s\n", c.name, c.summary);
  std::fprintf(out, "\n'qelmtool COMMAND --help' describes one command.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage(stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    Usage(stdout);
    return 0;
  }
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "qelmtool: unknown command '%s'\n", argv[1]);
  Usage(stderr);
  return 2;
}
