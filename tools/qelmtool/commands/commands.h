// The subcommands of qelmtool. Each takes the arguments after its name (argv[0] is the
// subcommand's name) and returns the exit code: 0 success, 1 the check found a fault, 2 usage.
#pragma once

namespace qelm::tool {

int CmdInit(int argc, char** argv);
int CmdToc(int argc, char** argv);
int CmdMap(int argc, char** argv);
int CmdBin(int argc, char** argv);
int CmdSign(int argc, char** argv);
int CmdCrc(int argc, char** argv);
int CmdPackage(int argc, char** argv);
int CmdKeygen(int argc, char** argv);
int CmdSignPackage(int argc, char** argv);
int CmdCheck(int argc, char** argv);
int CmdTry(int argc, char** argv);
int CmdCompare(int argc, char** argv);
int CmdSweepMerge(int argc, char** argv);
int CmdProbeCompare(int argc, char** argv);

}  // namespace qelm::tool
