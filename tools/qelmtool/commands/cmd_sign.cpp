// qelmtool sign: appends the 30-byte signature trailer that the shell reads from the end of an OS
// image before it writes anything.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/cli_parse.h"
#include "common/command_exit.h"
#include "common/file_bytes.h"
#include "common/text_format.h"
#include "qelm/build_config.h"
#include "qelmtool/commands/commands.h"
#include "qelmtool/package/package_format.h"

namespace qelm::tool {

namespace {

// Checks the trailer's texts, reads the whole BIN image into memory, drops an old trailer if asked
// to, appends the new one and writes the file back under its own name. Everything that can refuse
// the job comes before the write, so a bad option, a file that is no BIN image or an unexpected
// trailer leaves the file as it was. What is found odd about the tags or the image's end is told
// on stderr after the write and does not change the exit code.
constexpr char kCommand[] = "sign";

// A field's text must fit its field and be plain printable ASCII: the shell's conversion stops
// at the first zero byte, and nothing else in the trailer marks where a text ends.
bool ValidField(const char* option, const std::string& text, std::size_t size, std::string* error) {
  // The size counts bytes, and a text may fill its field to the last one: with a size of 6,
  // "1.2.34" passes and "1.2.345" does not.
  if (text.empty() || text.size() > size) {
    *error = Format("%s '%s' must have 1 to %zu characters", option, text.c_str(), size);
    return false;
  }
  for (unsigned char c : text) {
    // The range runs from the blank to the tilde. It also stops UTF-8 letters, whose bytes are all
    // 0x80 or more: an e with an acute accent begins with 0xC3.
    if (c < 0x20 || c > 0x7E) {
      *error = Format("%s '%s' may hold only printable ASCII characters", option, text.c_str());
      return false;
    }
  }
  return true;
}

// The trailer's version stays unset while options are parsed; Run fills it from one of the two
// version texts, which are kept apart so that it can tell which spelling was used.
struct SignOptions {
  std::string file;
  package::Trailer trailer;
  bool replace = false;
  std::string imageVersion;
  std::string oldVersion;
};

int Run(SignOptions o) {
  // Errors name the option as it was typed.
  const char* versionOption = "--image-version";
  if (!o.oldVersion.empty()) {
    std::fprintf(stderr, "qelmtool sign: note: --version is now spelt --image-version\n");
    // With both spellings given, --image-version wins and the old one only causes the note.
    if (o.imageVersion.empty()) {
      o.imageVersion = o.oldVersion;
      versionOption = "--version";
    }
  }
  o.trailer.version = o.imageVersion;
  // Checked here and not by the parser, because either spelling may supply the version.
  if (o.trailer.version.empty()) {
    return Fail(kCommand, "--image-version is required (see 'qelmtool sign --help')", kExitUsage);
  }
  std::string error;
  // The chain stops at the first field that fails, so the error names that one.
  if (!ValidField(versionOption, o.trailer.version, package::kVersionFieldSize, &error) ||
      !ValidField("--language", o.trailer.language, package::kLanguageFieldSize, &error) ||
      !ValidField("--company", o.trailer.company, package::kCompanyFieldSize, &error) ||
      !ValidField("--product", o.trailer.product, package::kProductFieldSize, &error)) {
    return Fail(kCommand, error, kExitUsage);
  }

  std::vector<std::uint8_t> bytes;
  if (!ReadBytes(o.file, &bytes, &error)) return Fail(kCommand, error, kExitUsage);
  // Parsed while an old trailer may still be attached; endOffset counts from the start of the
  // file, so it stays right after the end is replaced.
  const package::ParsedBin bin = package::ParseBin(bytes);
  if (!bin.syncOk) {
    return Fail(kCommand, o.file + " is not a BIN image (it does not begin with \"B000FF\\n\")",
                kExitUsage);
  }
  const bool hasTrailer = package::LooksLikeTrailer(bytes);
  if (hasTrailer && !o.replace) {
    // The dereference relies on LooksLikeTrailer having accepted these same bytes.
    const package::ParsedTrailer old = *package::ParseTrailer(bytes);
    return Fail(kCommand,
                Format("%s already ends with a trailer (company \"%s\" product \"%s\" version "
                       "\"%s\" language \"%s\"); use --replace to replace it",
                       o.file.c_str(), old.company.c_str(), old.product.c_str(),
                       old.version.c_str(), old.language.c_str()),
                kExitUsage);
  }
  // Without this the new trailer would follow the old one. A signed file of 1,030 bytes shrinks to
  // 1,000 and is 1,030 again after the insert.
  if (hasTrailer) bytes.resize(bytes.size() - package::kTrailerSize);
  const std::vector<std::uint8_t> t = package::BuildTrailer(o.trailer);
  bytes.insert(bytes.end(), t.begin(), t.end());
  if (!WriteBytesAtomically(o.file, bytes, &error)) return Fail(kCommand, error, kExitUsage);

  std::printf("%s: %s trailer company \"%s\" product \"%s\" version \"%s\" language \"%s\"\n",
              o.file.c_str(), hasTrailer ? "replaced the" : "appended the",
              o.trailer.company.c_str(), o.trailer.product.c_str(), o.trailer.version.c_str(),
              o.trailer.language.c_str());
  if (o.trailer.company != build::kCompanyTag || o.trailer.product != build::kProductTag) {
    std::fprintf(stderr,
                 "qelmtool sign: warning: this build's shell expects company \"%s\" and product "
                 "\"%s\"; it would refuse this image\n",
                 build::kCompanyTag, build::kProductTag);
  }
  // endOffset is compared only when a terminating record was found.
  if (!bin.terminated) {
    std::fprintf(stderr,
                 "qelmtool sign: warning: the image has no terminating record; the shell would "
                 "not load it\n");
  } else if (bin.endOffset != bytes.size() - package::kTrailerSize) {
    // bytes already includes the new trailer, so its size is taken off first. With endOffset 1,000
    // and 1,034 bytes in all, 1,034 - 30 - 1,000 leaves 4 bytes in between.
    std::fprintf(stderr,
                 "qelmtool sign: note: %s bytes lie between the terminating record and the "
                 "trailer\n",
                 Grouped(bytes.size() - package::kTrailerSize - bin.endOffset).c_str());
  }
  return 0;
}

}  // namespace

CommandRun SetUpSign(CLI::App& app) {
  app.description(
      "Appends the 30-byte signature trailer to an OS image (a BIN file). The shell refuses an "
      "OS image whose trailer does not carry this build's company and product tags.");
  auto o = std::make_shared<SignOptions>();
  app.add_option("FILE", o->file, "the BIN file, signed in place")->required();
  app.add_option("--image-version", o->imageVersion,
                 "the image's version text, up to 6 characters (required)");
  // The spelling before --image-version; kept so that existing scripts go on working.
  app.add_option("--version", o->oldVersion)->group(kOldSpellings);
  app.add_option("--language", o->trailer.language, "language text, up to 4 characters")
      ->required();
  // Not required: when it is left out, the value the trailer starts with is used, and the help
  // shows that value.
  app.add_option("--company", o->trailer.company, "company tag")->capture_default_str();
  app.add_option("--product", o->trailer.product, "product tag")->capture_default_str();
  app.add_flag("--replace", o->replace, "replace the trailer the file already ends with");
  // Run takes its options by value, so filling in the version changes a copy and not the parsed
  // options.
  return [o] { return Run(*o); };
}

}  // namespace qelm::tool
