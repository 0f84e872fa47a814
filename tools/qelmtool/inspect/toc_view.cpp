/*
 * Turns a TocInspection into text or JSON, and reads that JSON back. PrintToc and TocJson walk the
 * page separately but share the helpers for signatures, names, MAC and serial, so a change to one
 * of these shows in both. Both give the verdict even when the page could not be read, and then
 * leave out its fields. TocSummaryLines works on the JSON, not on the inspection, so a stored
 * result serves as well; such an object should pass TocJsonReadable first, because the summary
 * fetches its fields with calls that throw when a key is missing.
 */
#include "qelmtool/inspect/toc_view.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "common/text_format.h"
#include "nand/flash_driver.h"
#include "nand/nand_geometry.h"

namespace qelm::tool {

namespace {

using json = nlohmann::ordered_json;

std::size_t CountNonZero(const std::uint8_t* p, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) count += p[i] != 0 ? 1 : 0;
  return count;
}

// The four characters of a signature word, or empty when they are not all printable.
std::string SignatureText(std::uint32_t word) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    // The lowest byte comes first, as the word lies in a little-endian page: 0x434F544E yields
    // 0x4E, 0x54, 0x4F, 0x43, which reads "NTOC".
    const auto c = static_cast<unsigned char>(word >> (8 * i));
    if (c < 0x20 || c > 0x7E) return "";
    s.push_back(static_cast<char>(c));
  }
  return s;
}

// Null stands for a signature of no known kind, so callers must test before printing: PrintToc
// writes "(unknown kind)" or "(empty)" instead, TocJson writes null.
const char* ImageKind(std::uint32_t signature) {
  switch (signature) {
    case toc::kSigEboot:
      return "bootloader";
    case toc::kSigCfsh:
      return "OS image";
    case toc::kSigMxip:
      return "execute-in-place image";
    default:
      return nullptr;
  }
}

// Goes by the slot's index alone, not by its content, so a slot called "unused" can still show an
// image kind from its signature.
const char* SlotUse(std::uint32_t n) {
  switch (n) {
    case toc::kEbootSlot:
      return "bootloader";
    case toc::kNkSlot:
      return "OS image";
    default:
      return "unused";
  }
}

struct Name {
  std::string text;  // printable, with \xNN for other bytes
  bool terminated = false;
};

// Stops at the first NUL or at the end of the field, whichever comes first, so a name that fills
// the field is still read within bounds and is left with terminated false.
Name ImageName(const toc::ImageDescriptor& d) {
  Name n;
  for (std::size_t i = 0; i < toc::kImageNameSize; ++i) {
    // Where char is signed, a byte such as 0xE9 would without this cast reach the format as a
    // negative number and print as \xFFFFFFE9.
    const auto c = static_cast<unsigned char>(d.String[i]);
    if (c == 0) {
      n.terminated = true;
      break;
    }
    // Backslash and quote are escaped as well, so that the text stays unambiguous between quotes:
    // a backslash in the flash shows as \x5C and cannot be taken for the start of an escape.
    if (c < 0x20 || c > 0x7E || c == '\\' || c == '"') {
      n.text += Format("\\x%02X", c);
    } else {
      n.text.push_back(static_cast<char>(c));
    }
  }
  return n;
}

std::string MacText(const toc::BootCfg& cfg) {
  std::uint8_t mac[6];
  // Copied as raw memory, so the text gives the bytes in the order they have in the page, whatever
  // the field's element type.
  std::memcpy(mac, cfg.MacAddress, sizeof(mac));
  return Format("%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

bool MacPresent(const toc::BootCfg& cfg) {
  return CountNonZero(reinterpret_cast<const std::uint8_t*>(cfg.MacAddress), 6) != 0;
}

// Looks at all 16 bytes, not only at the digits: a non-zero leading byte makes the serial present
// even if its digits are all 0.
bool SerialPresent(const toc::BootCfg& cfg) {
  return CountNonZero(cfg.DeviceSerial, 16) != 0;
}

// The ten digits as the sys-info file name spells them; values above 15 show as '?'.
std::string SerialDigits(const toc::BootCfg& cfg) {
  std::string s;
  for (std::size_t i = 0; i < toc::kSerialDigits; ++i) {
    // Each digit takes a whole byte holding its value, not its character: 7 gives '7' and 11 gives
    // 'B'. The test against 15 also keeps the index within the table.
    const std::uint8_t v = cfg.DeviceSerial[toc::kSerialDigitsOffset + i];
    s.push_back(v <= 15 ? "0123456789ABCDEF"[v] : '?');
  }
  return s;
}

std::string StatusText(std::uint32_t status) {
  if (status == 0) return "good";
  std::string s;
  auto add = [&](const char* w) { s += s.empty() ? w : std::string(", ") + w; };
  if (status & nand::kBlockStatusBad) add("bad");
  if (status & nand::kBlockStatusReserved) add("reserved");
  if (status & nand::kBlockStatusReadOnly) add("read-only");
  // Masks out the three named bits, so that a non-zero status of unknown bits alone still yields a
  // text. Bad and reserved together give "bad, reserved".
  if (status & ~(nand::kBlockStatusBad | nand::kBlockStatusReserved | nand::kBlockStatusReadOnly))
    add("other bits");
  return s;
}

}  // namespace

void PrintToc(const std::string& dir, const TocInspection& in) {
  const toc::TocPage& p = in.page;
  const toc::BootCfg& cfg = p.bootCfg;
  std::printf("TOC of %s: block %u, page %u\n", dir.c_str(), nand::kTocBlock, nand::kTocPage);
  if (in.statusRead) {
    std::printf("block status     0x%X (%s)\n", in.blockStatus, StatusText(in.blockStatus).c_str());
  }
  if (!in.pageRead) {
    std::printf("\nthe page cannot be read\n");
  } else {
    const std::string sig = SignatureText(p.dwSignature);
    // The string built for the argument lives until the end of the whole printf statement, so its
    // c_str() stays valid for the call.
    std::printf("\ndwSignature      0x%08X%s\n", p.dwSignature,
                sig.empty() ? "" : (" \"" + sig + "\"").c_str());
    std::printf("\nBootCfg (bytes 4..243)\n");
    std::printf("  ConfigFlags      0x%X\n", cfg.ConfigFlags);
    std::printf("  dwBootDelay      %u\n", cfg.dwBootDelay);
    std::printf("  MacAddress       %s%s\n", MacText(cfg).c_str(),
                MacPresent(cfg) ? "" : " (none)");
    if (SerialPresent(cfg)) {
      std::printf("  DeviceSerial     %s", SerialDigits(cfg).c_str());
      // The bytes ahead of the digits are shown only when one is non-zero, since the digits alone
      // would hide them.
      if (CountNonZero(cfg.DeviceSerial, toc::kSerialDigitsOffset) != 0) {
        std::printf(" (leading bytes %s)",
                    HexBytes(cfg.DeviceSerial, toc::kSerialDigitsOffset).c_str());
      }
      std::printf("\n");
    } else {
      std::printf("  DeviceSerial     (none: all 16 bytes zero)\n");
    }
    std::printf("  ProvisionedMark  0x%X\n", cfg.ProvisionedMark);

    for (std::uint32_t n = 0; n < toc::kSlotCount; ++n) {
      const toc::ImageDescriptor& d = p.id[n];
      const std::string dsig = SignatureText(d.dwSignature);
      const char* kind = ImageKind(d.dwSignature);
      const Name name = ImageName(d);
      // Offsets in the page: the signature word and BootCfg take the first 244 bytes and each slot
      // 400, so slot 3 covers 1444..1843 and the tail starts at 1844. These literals must follow
      // any change to the layout of TocPage.
      std::printf("\nSlot %u (%s, bytes %u..%u)\n", n, SlotUse(n), 244 + 400 * n,
                  244 + 400 * n + 399);
      std::printf("  dwVersion        0x%X\n", d.dwVersion);
      std::printf("  dwSignature      0x%08X%s%s\n", d.dwSignature,
                  dsig.empty() ? "" : (" \"" + dsig + "\"").c_str(),
                  kind != nullptr      ? (std::string(" ") + kind).c_str()
                  : d.dwSignature == 0 ? " (empty)"
                                       : " (unknown kind)");
      std::printf("  String           \"%s\"%s\n", name.text.c_str(),
                  name.terminated ? "" : " (fills all 260 bytes, no NUL)");
      std::printf("  dwImageType      0x%X\n", d.dwImageType);
      // A sector here is one page of 2 KiB: 0x400 prints as 1024 pages, 2048 KiB.
      std::printf("  dwTtlSectors     0x%X (%u pages, %u KiB)\n", d.dwTtlSectors, d.dwTtlSectors,
                  static_cast<std::uint32_t>(static_cast<std::uint64_t>(d.dwTtlSectors) * 2));
      std::printf("  dwLoadAddress    0x%08X\n", d.dwLoadAddress);
      std::printf("  dwJumpAddress    0x%08X\n", d.dwJumpAddress);
      std::printf("  dwStoreOffset    0x%X\n", d.dwStoreOffset);
      // These offsets count from the start of the slot, while those of the tail below count from
      // the start of the page.
      const std::size_t extra = CountNonZero(d.bUnnamed, sizeof(d.bUnnamed));
      if (extra != 0) std::printf("  (unnamed bytes 284..395: %zu non-zero)\n", extra);
    }
    const std::size_t tail = CountNonZero(p.bTail, sizeof(p.bTail));
    std::printf("\nBytes 1844..2047  %s\n",
                tail == 0 ? "all zero" : Format("%zu non-zero", tail).c_str());

    const nand::SectorInfo& s = in.spare;
    std::printf("\nSpare record\n");
    std::printf("  dwReserved1      0x%08X\n", s.dwReserved1);
    // The mark is a cleared bit, not a set one: 0xFE has bit 0 clear and therefore counts as
    // reserved.
    std::printf("  bOEMReserved     0x%02X (reserved bit %s)\n", s.bOEMReserved,
                (s.bOEMReserved & nand::kReservedBit) == 0 ? "clear: reserved mark" : "set");
    std::printf("  bBadBlock        0x%02X%s\n", s.bBadBlock,
                s.bBadBlock == 0 ? " (bad mark)" : "");
    std::printf("  wReserved2       0x%04X\n", s.wReserved2);
  }

  std::printf("\n");
  // Outside the branch above, so a page that could not be read still gets its reason and trace.
  if (in.verdict.valid) {
    std::printf("valid: the shell accepts this TOC\n");
    // Being accepted and being storable are separate tests: TOC_Read can pass a page whose OS slot
    // has a signature that TOC_Write refuses.
    if (!WritableBack(p)) {
      std::printf("note: the shell cannot write it back: slot 3 holds no known image kind\n");
    }
  } else {
    std::printf("not valid (%s check): %s\n", in.verdict.check.c_str(), in.verdict.reason.c_str());
    std::printf("the shell builds a default TOC in its place at the next update\n");
  }
  std::printf("shell trace:\n");
  // The lines go through "%s" because a percent sign in one would be taken for a conversion if the
  // line were the format itself.
  for (const std::string& line : in.verdict.trace) std::printf("  %s\n", line.c_str());
}

json TocJson(const TocInspection& in, const std::string& device) {
  const toc::TocPage& p = in.page;
  const toc::BootCfg& cfg = p.bootCfg;
  json j;
  j["verdict"] = in.verdict.valid ? "ok" : "fault";
  j["device"] = device;
  j["block"] = nand::kTocBlock;
  j["page"] = nand::kTocPage;
  // Null rather than 0 when the status is unknown, because 0 means a good block.
  j["block_status"] = in.statusRead ? json(in.blockStatus) : json(nullptr);
  j["page_read"] = in.pageRead;
  j["valid"] = in.verdict.valid;
  j["check"] = in.verdict.valid ? json(nullptr) : json(in.verdict.check);
  j["reason"] = in.verdict.valid ? json(nullptr) : json(in.verdict.reason);
  j["trace"] = in.verdict.trace;
  // Without a page there is nothing to describe, so readers of this object must expect the keys
  // below to be absent.
  if (!in.pageRead) return j;

  j["writable_back"] = WritableBack(p);
  j["signature"] = p.dwSignature;
  j["signature_text"] = SignatureText(p.dwSignature);
  json c;
  c["config_flags"] = cfg.ConfigFlags;
  c["boot_delay"] = cfg.dwBootDelay;
  c["mac_address"] = MacText(cfg);
  c["mac_present"] = MacPresent(cfg);
  // The whole field in hex stands beside the digits, so bytes that serial_digits leaves out or
  // shows as '?' can still be recovered.
  c["device_serial"] = HexBytes(cfg.DeviceSerial, sizeof(cfg.DeviceSerial));
  c["serial_present"] = SerialPresent(cfg);
  c["serial_digits"] = SerialDigits(cfg);
  c["provisioned_mark"] = cfg.ProvisionedMark;
  j["boot_cfg"] = c;
  json slots = json::array();
  for (std::uint32_t n = 0; n < toc::kSlotCount; ++n) {
    const toc::ImageDescriptor& d = p.id[n];
    const Name name = ImageName(d);
    const char* kind = ImageKind(d.dwSignature);
    json slot;
    slot["index"] = n;
    slot["use"] = SlotUse(n);
    slot["version"] = d.dwVersion;
    slot["signature"] = d.dwSignature;
    slot["signature_text"] = SignatureText(d.dwSignature);
    slot["kind"] = kind != nullptr ? json(kind) : json(nullptr);
    slot["name"] = name.text;
    slot["name_terminated"] = name.terminated;
    slot["image_type"] = d.dwImageType;
    slot["ttl_sectors"] = d.dwTtlSectors;
    slot["load_address"] = d.dwLoadAddress;
    slot["jump_address"] = d.dwJumpAddress;
    slot["store_offset"] = d.dwStoreOffset;
    slot["unnamed_non_zero"] = CountNonZero(d.bUnnamed, sizeof(d.bUnnamed));
    slots.push_back(std::move(slot));
  }
  j["slots"] = slots;
  j["tail_non_zero"] = CountNonZero(p.bTail, sizeof(p.bTail));
  json spare;
  spare["reserved1"] = in.spare.dwReserved1;
  spare["oem_reserved"] = in.spare.bOEMReserved;
  spare["bad_block"] = in.spare.bBadBlock;
  spare["reserved2"] = in.spare.wReserved2;
  j["spare"] = spare;
  return j;
}

// Expects an object from TocJson, or one that TocJsonReadable has accepted. A missing "valid"
// counts as not valid; of a valid TOC, a missing slot or address makes at() throw.
std::vector<std::string> TocSummaryLines(const json& toc) {
  std::vector<std::string> out;
  if (!toc.value("valid", false)) {
    out.push_back("not valid: the shell builds a default TOC in its place at the next OS update");
    return out;
  }
  const json& os = toc.at("slots").at(toc::kNkSlot);
  std::string sig = os.value("signature_text", std::string());
  // A signature without printable text is shown as its hex word, unquoted, so the two forms cannot
  // be confused.
  sig = sig.empty() ? Format("0x%08X", os.at("signature").get<std::uint32_t>()) : "\"" + sig + "\"";
  out.push_back(Format("valid; OS slot 3: signature %s, %u pages, load 0x%08X, jump 0x%08X",
                       sig.c_str(), os.at("ttl_sectors").get<std::uint32_t>(),
                       os.at("load_address").get<std::uint32_t>(),
                       os.at("jump_address").get<std::uint32_t>()));
  const json& cfg = toc.at("boot_cfg");
  out.push_back("serial " + cfg.at("serial_digits").get<std::string>() + ", MAC " +
                cfg.at("mac_address").get<std::string>());
  return out;
}

bool TocJsonReadable(const json& toc, std::string* error) {
  // The range check matters because get<std::uint32_t>() converts without one: 4294967296 would
  // silently become 0. Negative numbers and fractions fail the type test before it.
  const auto word = [](const json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_number_unsigned() &&
           it->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
  };
  const auto text = [](const json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_string();
  };
  // The order of these tests counts: at() throws when the value is no object or lacks the key, so
  // both are ruled out first.
  if (!toc.is_object() || !toc.contains("valid") || !toc.at("valid").is_boolean()) {
    *error = "its \"valid\" is neither true nor false";
    return false;
  }
  // Nothing more is read of a TOC that is not valid, and one whose page could not be read has no
  // slots to check.
  if (!toc.at("valid").get<bool>()) return true;
  const auto slots = toc.find("slots");
  // The exact count is what lets the loop below, and the summary's access to the OS slot, use at()
  // without it throwing.
  if (slots == toc.end() || !slots->is_array() || slots->size() != toc::kSlotCount) {
    *error = Format("it is valid but has not %u slots", toc::kSlotCount);
    return false;
  }
  for (std::uint32_t n = 0; n < toc::kSlotCount; ++n) {
    const json& slot = slots->at(n);
    if (!slot.is_object() || !text(slot, "signature_text") || !text(slot, "name") ||
        !word(slot, "version") || !word(slot, "signature") || !word(slot, "ttl_sectors") ||
        !word(slot, "load_address") || !word(slot, "jump_address")) {
      *error = Format("its slot %u lacks a field or has one of another type", n);
      return false;
    }
  }
  const auto cfg = toc.find("boot_cfg");
  if (cfg == toc.end() || !cfg->is_object() || !text(*cfg, "serial_digits") ||
      !text(*cfg, "mac_address")) {
    *error = "it is valid but its boot_cfg has no serial_digits or mac_address";
    return false;
  }
  return true;
}

}  // namespace qelm::tool
