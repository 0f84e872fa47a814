// qelmtool crc: the CRC sidecar of a file, with the value the shell checks before it writes a
// bootloader image.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/cli_parse.h"
#include "common/command_exit.h"
#include "common/file_bytes.h"
#include "common/text_format.h"
#include "osupdate/crc32.h"
#include "qelmtool/commands/commands.h"

namespace qelm::tool {

namespace {

constexpr char kCommand[] = "crc";

// Chunk by chunk, exactly as the shell's check reads the file: the register is complemented at
// every chunk boundary, so the value differs from the common CRC-32 of files above one chunk.
bool FileValue(const std::string& file, std::uint32_t* crc, std::uint64_t* size,
               std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = file + ": cannot be opened";
    return false;
  }
  std::vector<char> chunk(osupdate::kCrcChunkSize);
  std::uint32_t carried = 0;
  *size = 0;
  for (;;) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const std::streamsize got = in.gcount();
    if (got > 0) {
      carried = osupdate::Crc32Update(reinterpret_cast<const std::uint8_t*>(chunk.data()),
                                      static_cast<std::uint32_t>(got), carried);
      *size += static_cast<std::uint64_t>(got);
    }
    if (!in) break;
  }
  if (in.bad()) {
    *error = file + ": cannot be read";
    return false;
  }
  *crc = carried;
  return true;
}

struct CrcOptions {
  std::string file;
};

int Run(const CrcOptions& o) {
  if (std::optional<std::string> problem = FileProblem(o.file))
    return Fail(kCommand, *problem, kExitUsage);
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::string error;
  if (!FileValue(o.file, &crc, &size, &error)) return Fail(kCommand, error, kExitUsage);
  if (size > 0xFFFFFFFFu) {
    // The shell takes the size as 32 bits; a larger file could never be checked as a whole.
    return Fail(kCommand, o.file + " is larger than 4 GiB; the shell cannot check it", kExitUsage);
  }
  const std::vector<std::uint8_t> sidecar = {
      static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
      static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)};
  const std::string out = o.file + ".crc";
  if (!WriteBytesAtomically(out, sidecar, &error)) return Fail(kCommand, error, kExitUsage);
  std::printf("%s: 0x%08X (%s bytes checked)\n", out.c_str(), crc, Grouped(size).c_str());
  return 0;
}

}  // namespace

CommandRun SetUpCrc(CLI::App& app) {
  app.description(
      "Writes FILE.crc, the CRC sidecar the shell checks before it writes a bootloader image: "
      "the file's value in four bytes, least significant first.");
  auto o = std::make_shared<CrcOptions>();
  app.add_option("FILE", o->file, "the file to protect")->required();
  return [o] { return Run(*o); };
}

}  // namespace qelm::tool
