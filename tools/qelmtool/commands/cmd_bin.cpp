// qelmtool bin: makes a BIN image from raw pieces, and shows one record by record together with
// the shell's own verdict on it.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/cli_parse.h"
#include "common/command_exit.h"
#include "common/file_bytes.h"
#include "common/text_format.h"
#include "common/trace_fragments.h"
#include "osupdate/bin_loader.h"
#include "qelm/build_config.h"
#include "qelmtool/check/os_image_probe.h"
#include "qelmtool/commands/commands.h"
#include "qelmtool/package/json_document.h"
#include "qelmtool/package/package_format.h"

namespace qelm::tool {

namespace {

// What the subcommands' own mistakes and notes are told under.
constexpr char kMakeCommand[] = "bin make";
constexpr char kInfoCommand[] = "bin info";
// Records of at most 64 KiB keep a damaged file's loss small and each read well below the
// loader's largest piece.
constexpr std::uint32_t kRecordSize = 0x10000;
// Exclusive end, held in 64 bits like Piece::end() so that the two compare without wrapping.
constexpr std::uint64_t kWindowEnd =
    std::uint64_t{osupdate::kRamImageBase} + osupdate::kRamImageSize;

// One raw file and the place of its first byte. end() is exclusive and computed in 64 bits: two
// bytes at 0xFFFFFFFF end at 0x100000001 instead of wrapping to 1.
struct Piece {
  std::string file;
  std::uint32_t address = 0;
  std::vector<std::uint8_t> bytes;
  [[nodiscard]] std::uint64_t end() const { return std::uint64_t{address} + bytes.size(); }
};

bool ParsePiece(const std::string& arg, Piece* piece, std::string* error) {
  const std::size_t at = arg.rfind('@');
  // Refuses an argument with no '@', with nothing before it or with nothing after it.
  if (at == std::string::npos || at == 0 || at + 1 == arg.size()) {
    *error = "'" + arg + "' is not PIECE@ADDRESS (for example kernel.raw@0x80020000)";
    return false;
  }
  const std::optional<std::uint32_t> address = ParseU32(arg.substr(at + 1));
  if (!address) {
    *error = "'" + arg.substr(at + 1) + "' is not a 32-bit address";
    return false;
  }
  piece->file = arg.substr(0, at);
  piece->address = *address;
  return ReadBytes(piece->file, &piece->bytes, error);
}

int Make(const std::string& out, const std::string& launchText, const std::string& startText,
         const std::vector<std::string>& pieceArgs) {
  const std::optional<std::uint32_t> launch = ParseU32(launchText);
  if (!launch)
    return Fail(kMakeCommand, "--launch '" + launchText + "' is not a 32-bit address", kExitUsage);
  const std::optional<std::uint32_t> start = ParseU32(startText);
  if (!start)
    return Fail(kMakeCommand, "--start '" + startText + "' is not a 32-bit address", kExitUsage);
  if (*start != osupdate::kRamImageBase) {
    // The loader places every image relative to the RAM image base and refuses any other start.
    return Fail(kMakeCommand,
                Format("--start 0x%08X: the shell loads only images that start at 0x%08X", *start,
                       osupdate::kRamImageBase),
                kExitUsage);
  }

  std::vector<Piece> pieces;
  for (const std::string& arg : pieceArgs) {
    Piece p;
    std::string error;
    if (!ParsePiece(arg, &p, &error)) return Fail(kMakeCommand, error, kExitUsage);
    if (p.address < *start || p.end() > kWindowEnd) {
      return Fail(kMakeCommand,
                  Format("%s at 0x%08X..0x%08llX lies outside the image window 0x%08X..0x%08llX",
                         p.file.c_str(), p.address, static_cast<unsigned long long>(p.end()),
                         *start, static_cast<unsigned long long>(kWindowEnd)),
                  kExitUsage);
    }
    pieces.push_back(std::move(p));
  }
  std::vector<const Piece*> sorted;
  for (const Piece& p : pieces) sorted.push_back(&p);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Piece* a, const Piece* b) { return a->address < b->address; });
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i]->address < sorted[i - 1]->end()) {
      // A later record silently wins in the loader; two pieces for the same bytes are a mistake.
      return Fail(kMakeCommand,
                  Format("%s (0x%08X..) overlaps %s (..0x%08llX)", sorted[i]->file.c_str(),
                         sorted[i]->address, sorted[i - 1]->file.c_str(),
                         static_cast<unsigned long long>(sorted[i - 1]->end())),
                  kExitUsage);
    }
  }

  package::BinImage image;
  image.imageStart = *start;
  image.launchAddress = *launch;
  for (const Piece& p : pieces) {
    for (std::size_t at = 0; at < p.bytes.size(); at += kRecordSize) {
      const std::size_t n = std::min<std::size_t>(kRecordSize, p.bytes.size() - at);
      package::BinRecord r;
      r.address = p.address + static_cast<std::uint32_t>(at);
      r.data.assign(p.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    p.bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
      image.records.push_back(std::move(r));
    }
  }
  const std::uint32_t length = image.Length();
  if (length == 0)
    return Fail(kMakeCommand, "the pieces hold no bytes: an empty image", kExitUsage);

  std::string error;
  if (!WriteBytesAtomically(out, package::BuildBin(image), &error))
    return Fail(kMakeCommand, error, kExitUsage);
  std::printf("%s: %zu records, image 0x%08X..0x%08X (%s bytes), launch 0x%08X\n", out.c_str(),
              image.records.size(), *start, *start + length, Grouped(length).c_str(), *launch);

  std::uint64_t covered = 0;
  for (const Piece& p : pieces) covered += p.bytes.size();
  if (covered < length) {
    std::fprintf(
        stderr,
        "qelmtool bin make: note: %s bytes of the image are in no piece; the device leaves them as "
        "its "
        "RAM image held them (zeros, or the bootloader's bytes when the same package updates "
        "it)\n",
        Grouped(length - covered).c_str());
  }
  const bool inPiece = std::any_of(pieces.begin(), pieces.end(), [&](const Piece& p) {
    return *launch >= p.address && *launch < p.end();
  });
  if (*launch < *start || *launch >= std::uint64_t{*start} + length) {
    std::fprintf(stderr,
                 "qelmtool bin make: warning: the launch address 0x%08X lies outside the image "
                 "0x%08X..0x%08X\n",
                 *launch, *start, *start + length);
  } else if (!inPiece) {
    std::fprintf(
        stderr,
        "qelmtool bin make: warning: the launch address 0x%08X lies in a gap no piece covers: "
        "the device would start the OS at bytes the image does not hold\n",
        *launch);
  }
  std::printf("next: qelmtool sign %s --image-version V --language L\n", out.c_str());
  return 0;
}

// Keeps file bytes on one line and unambiguous between the quotes they are printed in: a line feed
// becomes \n, while a quote, a backslash and whatever is not printable ASCII become hex, so a
// quote reads \x22.
std::string Printable(const std::uint8_t* bytes, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = bytes[i];
    if (c == '\n') {
      s += "\\n";
    } else if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      s.push_back(static_cast<char>(c));
    } else {
      s += Format("\\x%02X", c);
    }
  }
  return s;
}

// Gives the first thing wrong with a record, for the table and the JSON alike. A record that lies
// outside the window and also has a wrong checksum is told only as outside.
std::string RecordNote(const package::ParsedRecord& r, const package::ParsedBin& bin) {
  const std::uint64_t end = std::uint64_t{r.address} + r.length;
  // Comes first because a sum over data that is cut short says nothing about the stored checksum.
  if (!r.complete) return "cut short: the file ends inside its data";
  if (r.address < osupdate::kRamImageBase || end > kWindowEnd)
    return "outside the RAM image window";
  // The range is half open: a record may end exactly where the declared image ends.
  if (r.address < bin.imageStart || end > std::uint64_t{bin.imageStart} + bin.imageLength)
    return "outside the image the header declares";
  if (r.actualSum != r.checksum)
    return Format("checksum wrong: the data sum to 0x%08X", r.actualSum);
  return "ok";
}

// Prints as far as the file could be understood: after wrong sync bytes or an incomplete header it
// stops, since the fields that would follow were not read from a whole header.
void PrintStructure(const std::string& file, const std::vector<std::uint8_t>& bytes,
                    const package::ParsedBin& bin) {
  std::printf("%s: %s bytes\n", file.c_str(), Grouped(bytes.size()).c_str());
  // A file shorter than the sync field shows only the bytes it has.
  std::printf("sync bytes   \"%s\" %s\n",
              Printable(bin.sync.data(), std::min(bytes.size(), bin.sync.size())).c_str(),
              bin.syncOk ? "(BIN image)" : "(not \"B000FF\\n\": no BIN image)");
  if (!bin.syncOk) return;
  if (!bin.headerComplete) {
    std::printf("header       cut short: the file ends before the image start and length\n");
    return;
  }
  std::printf("image start  0x%08X\n", bin.imageStart);
  std::printf("image length 0x%08X (%s bytes), up to 0x%08llX\n", bin.imageLength,
              Grouped(bin.imageLength).c_str(),
              static_cast<unsigned long long>(std::uint64_t{bin.imageStart} + bin.imageLength));
  std::printf("\nrecords: %zu\n", bin.records.size());
  if (!bin.records.empty()) {
    std::printf("  %5s  %10s  %10s  %10s  %10s  %s\n", "#", "offset", "address", "length",
                "checksum", "");
  }
  // Records are numbered from 1, which lets the terminator below take the next number.
  for (std::size_t i = 0; i < bin.records.size(); ++i) {
    const package::ParsedRecord& r = bin.records[i];
    std::printf("  %5zu  %10llu  0x%08X  %10u  0x%08X  %s\n", i + 1,
                static_cast<unsigned long long>(r.offset), r.address, r.length, r.checksum,
                RecordNote(r, bin).c_str());
  }
  if (bin.terminated) {
    // endOffset points just past the terminator, so its own offset is one record header earlier.
    std::printf("terminator   record %zu at offset %llu, launch address 0x%08X\n",
                bin.records.size() + 1,
                static_cast<unsigned long long>(bin.endOffset - package::kRecordHeaderSize),
                bin.launchAddress);
  } else {
    std::printf("terminator   none: the file ends without a terminating record\n");
  }
}

void PrintTrailer(const std::vector<std::uint8_t>& bytes, const package::ParsedBin& bin) {
  // The end of the records is known only when a terminator was found; without one the count has no
  // meaning and is not printed.
  const std::uint64_t after = bin.terminated ? bytes.size() - bin.endOffset : 0;
  if (bin.terminated) {
    std::printf("\nafter the terminator: %s bytes%s\n", Grouped(after).c_str(),
                after == package::kTrailerSize ? " (the size of a trailer)"
                : after == 0                   ? " (not signed yet)"
                                               : "");
  }
  // Looked for at the end of the file whether or not the records were terminated, so a damaged
  // image still shows its trailer.
  if (package::LooksLikeTrailer(bytes)) {
    // t is used below without a test, which relies on ParseTrailer giving a value for whatever
    // LooksLikeTrailer accepts.
    const std::optional<package::ParsedTrailer> t = package::ParseTrailer(bytes);
    std::printf("trailer      company \"%s\" product \"%s\" version \"%s\" language \"%s\"\n",
                t->company.c_str(), t->product.c_str(), t->version.c_str(), t->language.c_str());
  } else {
    std::printf("trailer      none: the last 30 bytes are no trailer\n");
  }
}

// Tells the signature and the loader apart, since the probe runs both: a file without a trailer
// can be refused by the first and still accepted by the second.
void PrintVerdict(const OsImageVerdict& v, bool hasTrailer) {
  std::printf("\nthe shell (this build expects company \"%s\", product \"%s\"):\n",
              build::kCompanyTag, build::kProductTag);
  if (v.signatureAccepted) {
    std::printf("  signature    accepted\n");
  } else {
    std::printf("  signature    refused: the device would not update with this file\n");
    // Without a trailer the shell's line only shows whatever bytes end the file.
    if (!hasTrailer)
      std::printf("               (sign it: qelmtool sign FILE --image-version V --language L)\n");
    // Of the shell's trace only the lines that tell of a mismatch or a failure are passed on.
    for (const std::string& line : v.signatureTrace) {
      if (hasTrailer &&
          (Holds(line, TraceText::kSaysNotMatch) || Holds(line, TraceText::kSaysFail)))
        std::printf("               %s\n", line.c_str());
    }
  }
  if (v.loaded) {
    std::printf("  loader       accepts it: image 0x%08X, 0x%X bytes, launch 0x%08X\n",
                v.imageStart, v.imageLength, v.launchAddress);
  } else {
    std::printf("  loader       refuses it:\n");
    for (const std::string& line : v.loadTrace) {
      // The line about opening the file and empty lines do not explain a refusal.
      if (Holds(line, TraceText::kBinOpened) || line.empty()) continue;
      std::printf("               %s\n", line.c_str());
    }
  }
}

nlohmann::ordered_json InfoJson(const std::string& file, const std::vector<std::uint8_t>& bytes,
                                const package::ParsedBin& bin, const OsImageVerdict& v) {
  using nlohmann::ordered_json;
  ordered_json j = JsonDocument("bin info", !v.loaded);
  j["file"] = file;
  j["size"] = bytes.size();
  j["bin_image"] = bin.syncOk;
  j["header_complete"] = bin.headerComplete;
  j["image_start"] = bin.headerComplete ? ordered_json(bin.imageStart) : ordered_json(nullptr);
  j["image_length"] = bin.headerComplete ? ordered_json(bin.imageLength) : ordered_json(nullptr);
  ordered_json records = ordered_json::array();
  for (const package::ParsedRecord& r : bin.records) {
    records.push_back({{"offset", r.offset},
                       {"address", r.address},
                       {"length", r.length},
                       {"checksum", r.checksum},
                       {"data_sum", r.actualSum},
                       {"complete", r.complete},
                       {"note", RecordNote(r, bin)}});
  }
  j["records"] = records;
  j["terminated"] = bin.terminated;
  j["launch_address"] = bin.terminated ? ordered_json(bin.launchAddress) : ordered_json(nullptr);
  j["bytes_after_terminator"] =
      bin.terminated ? ordered_json(bytes.size() - bin.endOffset) : ordered_json(nullptr);
  if (package::LooksLikeTrailer(bytes)) {
    const std::optional<package::ParsedTrailer> t = package::ParseTrailer(bytes);
    j["trailer"] = {{"company", t->company},
                    {"product", t->product},
                    {"version", t->version},
                    {"language", t->language}};
  } else {
    j["trailer"] = nullptr;
  }
  j["expected_company"] = build::kCompanyTag;
  j["expected_product"] = build::kProductTag;
  j["signature_accepted"] = v.signatureAccepted;
  j["signature_trace"] = v.signatureTrace;
  j["loaded"] = v.loaded;
  j["load_trace"] = v.loadTrace;
  return j;
}

int Info(const std::string& file, bool asJson) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!ReadBytes(file, &bytes, &error)) return Fail(kInfoCommand, error, kExitUsage);
  const package::ParsedBin bin = package::ParseBin(bytes);
  OsImageVerdict verdict;
  if (!ProbeOsImage(file, &verdict, &error)) return Fail(kInfoCommand, error, kExitUsage);
  if (asJson) {
    std::cout << InfoJson(file, bytes, bin, verdict).dump(2) << "\n";
  } else {
    PrintStructure(file, bytes, bin);
    PrintTrailer(bytes, bin);
    PrintVerdict(verdict, package::LooksLikeTrailer(bytes));
  }
  return verdict.loaded ? 0 : 1;
}

struct BinOptions {
  // bin make
  std::string out;
  std::string launch;
  std::string start = "0x80020000";
  std::vector<std::string> pieces;
  // bin info
  std::string file;
  bool asJson = false;
};

}  // namespace

CommandRun SetUpBin(CLI::App& app) {
  app.description(
      "Makes a BIN image from raw pieces, or shows one together with the shell's verdict.");
  app.require_subcommand(1);
  auto o = std::make_shared<BinOptions>();

  CLI::App* make = app.add_subcommand(
      "make",
      "Writes a BIN image: each PIECE file is placed at its ADDRESS, cut into records of at most "
      "64 KiB with their checksums, followed by the terminating record. The image starts at "
      "--start and reaches up to the highest end of a piece. No trailer: sign it afterwards.");
  make->add_option("-o,--output", o->out, "the BIN file to write")->required()->type_name("FILE");
  make->add_option("--launch", o->launch, "launch address, e.g. 0x8022C490")
      ->required()
      ->type_name("ADDRESS");
  make->add_option("--start", o->start, "image start address")
      ->capture_default_str()
      ->type_name("ADDRESS");
  make->add_option("PIECE@ADDRESS", o->pieces, "raw file and the address of its first byte")
      ->required();

  CLI::App* info = app.add_subcommand(
      "info",
      "Shows a BIN image: header, every record with its checksum, the terminator, the trailer, "
      "and whether the shell would accept and load it (its own code decides, over a simulated "
      "device). Exit 1 when the loader refuses the file.");
  info->add_option("FILE", o->file, "the BIN file")->required();
  info->add_flag("--json", o->asJson, "print one JSON object instead of text");

  return [o, make] {
    if (make->parsed()) return Make(o->out, o->launch, o->start, o->pieces);
    return Info(o->file, o->asJson);
  };
}

}  // namespace qelm::tool
