#include "qelmtool/run/map_text.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "qelmtool/commands/commands.h"

namespace qelm::tool {

std::vector<std::string> MapText(const std::filesystem::path& deviceDir, const std::string& shown) {
  // The map command writes to stdout: for the length of the call stdout goes into a file.
  std::fflush(stdout);
  std::FILE* capture = std::tmpfile();
  const int saved = capture == nullptr ? -1 : ::dup(STDOUT_FILENO);
  if (saved < 0 || ::dup2(::fileno(capture), STDOUT_FILENO) < 0) {
    if (capture != nullptr) std::fclose(capture);
    if (saved >= 0) ::close(saved);
    return {"(the map could not be made)"};
  }
  std::string dir = deviceDir.string();
  std::string name = "map";
  std::vector<char*> argv = {name.data(), dir.data(), nullptr};
  CmdMap(2, argv.data());
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);

  std::string text;
  std::rewind(capture);
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, capture)) > 0;) text.append(buf, n);
  std::fclose(capture);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    for (std::size_t at; (at = line.find(dir)) != std::string::npos;) {
      line.replace(at, dir.size(), shown);
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace qelm::tool
