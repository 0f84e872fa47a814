// Writes the seed corpora of the fuzz targets into DIR/<target>/: small update files, TOC pages,
// names, trace formats and device configurations made with the builders the tests use.
//
//   fuzz_make_seeds DIR
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/toc_page.h"
#include "fuzz/mem_platform.h"
#include "sim/device_config.h"
#include "support/package_builder.h"
#include "toc/toc_init.h"
#include "toc/toc_storage.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using qelm::testing::BinImage;

// Where one target's seeds go.
class Seeds {
 public:
  // Missing parent directories are created too, and an existing directory is no error, so a
  // temporary Seeds can be made for each Put. If the directory cannot be made, create_directories
  // throws, and nothing up to main catches it.
  Seeds(const fs::path& root, const std::string& target) : dir_(root / target) {
    fs::create_directories(dir_);
  }
  void Put(const std::string& name, const Bytes& bytes) const {
    // Binary mode keeps 0x0A bytes as they are; in text mode Windows would write each as CR LF. A
    // seed of the same name from an earlier run is replaced.
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

 private:
  fs::path dir_;
};

// Low byte first and no terminator added: u"K3" gives 4B 00 33 00. The string carries its length,
// so a u'\0' inside it survives as two zero bytes, which is how the newest_image seeds separate
// their names.
Bytes Utf16(const std::u16string& s) {
  Bytes b;
  for (const char16_t c : s) {
    b.push_back(static_cast<std::uint8_t>(c & 0xFF));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return b;
}

// The left part is taken by value and extended, so calls can be nested. A braced argument such as
// {5} is one byte of value 5, whereas Bytes(32, 9) is 32 bytes of value 9.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Least significant byte first whatever the host: 0x3FB010 gives 10 B0 3F 00.
Bytes Word(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// The default TOC as the shell builds it, optionally with an identity.
Bytes DefaultToc(bool identity) {
  qelm::fuzz::MemPlatform pf;
  qelm::ShellState st;
  qelm::Context ctx{pf, st};
  qelm::toc::TOC_Init(ctx);
  if (identity) {
    // Serial elements 6 to 15 become 0 to 9; the first six stay as TOC_Init left them.
    for (std::size_t i = 0; i < 10; ++i) st.g_TOC.bootCfg.DeviceSerial[6 + i] = i;
    // On a little-endian host these words lie in memory as 00 22 33 44 55 66.
    const std::uint16_t mac[3] = {0x2200, 0x4433, 0x6655};
    std::memcpy(st.g_TOC.bootCfg.MacAddress, mac, sizeof mac);
  }
  Bytes page(sizeof st.g_TOC);
  // The seed is the struct's memory image, so the byte offsets used in TocSeeds (244, 400, 8) hold
  // only while the layout of g_TOC stays as it is.
  std::memcpy(page.data(), &st.g_TOC, page.size());
  return page;
}

Bytes TocSpare() {
  Bytes spare(sizeof qelm::toc::kTocSectorInfo);
  std::memcpy(spare.data(), &qelm::toc::kTocSectorInfo, spare.size());
  return spare;
}

void BinLoaderSeeds(const fs::path& root) {
  const BinImage small = qelm::testing::PatternImage(3000, 1000);
  Seeds(root, "bin_loader").Put("small_image", qelm::testing::BuildOsImage(small));
  // The variants are copies of small with one field changed, so each differs from a well-formed
  // image in a single respect.
  BinImage cut = small;
  cut.terminator = false;
  Seeds(root, "bin_loader").Put("no_terminator", qelm::testing::BuildBin(cut));
  BinImage badSum = small;
  // Needs PatternImage to give at least two records; nothing checks the index.
  badSum.records[1].checksum = 1;
  Seeds(root, "bin_loader").Put("bad_checksum", qelm::testing::BuildBin(badSum));
  BinImage empty;
  // The record has an address but no data bytes, the edge case for code that reads or sums a
  // record's contents.
  empty.records.push_back({qelm::testing::kImageBase + 16, {}, 0});
  empty.imageLength = 64;
  Seeds(root, "bin_loader").Put("empty_record", qelm::testing::BuildBin(empty));
  // Bare pattern bytes that have not been through a builder, so there is no BIN structure around
  // them.
  Seeds(root, "bin_loader").Put("raw_nb0", qelm::testing::PatternBytes(64, 7));
}

// A toc_read seed is one leading byte, the TOC page and then its spare bytes; a toc_dump seed has
// the leading byte and the page only.
void TocSeeds(const fs::path& root) {
  const Bytes spare = TocSpare();
  Seeds(root, "toc_read").Put("default", Cat(Cat({0x06}, DefaultToc(false)), spare));
  Seeds(root, "toc_read").Put("identity", Cat(Cat({0x06}, DefaultToc(true)), spare));
  Bytes oldVersion = DefaultToc(false);
  oldVersion[244] = 0x04;  // slot 0 dwVersion 0x00020004
  Seeds(root, "toc_read").Put("version_mismatch", Cat(Cat({0x06}, oldVersion), spare));
  Bytes unreserved = spare;
  unreserved[4] = 0xFF;
  Seeds(root, "toc_read").Put("unreserved_spare", Cat(Cat({0x06}, DefaultToc(false)), unreserved));
  // Erased NAND reads as all ones, which is also what MemPlatform returns for a page that was
  // never set. The leading byte is 0xFF here as well.
  Seeds(root, "toc_read").Put("erased", Bytes(1 + 2056, 0xFF));

  Seeds(root, "toc_dump").Put("default", Cat({0x01}, DefaultToc(true)));
  Bytes fullName = DefaultToc(false);
  std::memset(fullName.data() + 244 + 8, 'N', qelm::toc::kImageNameSize);  // slot 0, no NUL
  // Slots lie 400 bytes apart, so this is slot 3, whose name starts at 244 + 1200 + 8 = 1452.
  // Filling the whole field leaves no room for a terminator, and a reader must stop at the field's
  // size.
  std::memset(fullName.data() + 244 + 3 * 400 + 8, 'K', qelm::toc::kImageNameSize);
  Seeds(root, "toc_dump").Put("names_without_nul", Cat({0x00}, fullName));
}

// A sys_info_name seed is 16 serial bytes followed by a UTF-16 file name. A newest_image seed is
// only names, with a zero unit between two of them.
void NameSeeds(const fs::path& root) {
  Bytes serial(16, 0);
  Seeds(root, "sys_info_name").Put("digits", Cat(serial, Utf16(u"K3_0123456789.sys")));
  Seeds(root, "sys_info_name").Put("hex_letters", Cat(serial, Utf16(u"K3_abcDEF.sys")));
  // Bytes 6 to 15 now count down from 9 to 0; the two seeds above were written with an all-zero
  // serial.
  for (std::size_t i = 0; i < 10; ++i) serial[6 + i] = static_cast<std::uint8_t>(9 - i);
  Seeds(root, "sys_info_name").Put("short_name", Cat(serial, Utf16(u"K3_12.sys")));
  // One more than the largest value a single hex digit can show.
  serial[9] = 16;
  Seeds(root, "sys_info_name").Put("unnamable", Cat(serial, Utf16(u"K3_.sys")));

  // Compared as text, r10 comes before r2 because '1' is below '2'; compared as numbers, the order
  // is the opposite.
  Seeds(root, "newest_image")
      .Put("numbers_as_text", Utf16(std::u16string(u"X7nk_r2.bin") + u'\0' + u"X7nk_r10.bin"));
  // By character code 'B' (0x42) comes before 'b' (0x62), so B2 sorts below b1 unless case is
  // ignored.
  Seeds(root, "newest_image")
      .Put("case", Utf16(std::u16string(u"X7nk_b1.bin") + u'\0' + u"X7nk_B2.bin"));
  Seeds(root, "newest_image")
      .Put("tie", Utf16(std::u16string(u"X7nk_abcdefX.bin") + u'\0' + u"X7nk_abcdefY.bin"));
  // 5 + 250 + 4 = 259 characters, which with a terminator fill the 260 of the Windows MAX_PATH.
  Seeds(root, "newest_image")
      .Put("long_name", Utf16(u"X7nk_" + std::u16string(250, u'z') + u".bin"));
}

// One argument: kind (0 number, 1 UTF-16 string, 2 8-bit string) and a value.
Bytes Arg(std::uint8_t kind, std::uint32_t v) {
  // Always five bytes: Arg(0, 3) is 00 03 00 00 00.
  return Cat({kind}, Word(v));
}

// In these seeds the first byte equals the number of Args after it, and the format text takes the
// rest, without length or terminator. Adding an Arg means raising that byte too, or the extra five
// bytes would no longer match the count.
void TraceSeeds(const fs::path& root) {
  Seeds(root, "trace_format")
      .Put("checksum_line", Cat(Cat(Cat({5}, Arg(0, 0x3FB010)), Cat(Arg(0, 1), Arg(0, 2))),
                                Cat(Cat(Arg(0, 0x3FB010), Arg(0, 3)),
                                    Utf16(u"Checksum = %x,  header = %x %x %x %x\r\n"))));
  Seeds(root, "trace_format")
      .Put("binfs_line",
           Cat(Cat(Cat({5}, Arg(0, 2026)), Cat(Arg(0, 1), Arg(0, 4))),
               Cat(Cat(Arg(0, 9), Arg(0, 5)), Utf16(u"Check BINFS: %4d/%2d/%2d %2d:%2d \r\n"))));
  // The format has more conversions than the three arguments can serve, and %q is not a standard
  // one. 0xFFFFFFFF is -1 when read as a signed number.
  Seeds(root, "trace_format")
      .Put("strings",
           Cat(Cat({3}, Cat(Arg(1, 1), Arg(2, 1))),
               Cat(Arg(0, 0xFFFFFFFF), Utf16(u"%s %S %.2d %-8u|%08X %B %c %.0d %% %q\r\n"))));
  Seeds(root, "trace_format").Put("missing_args", Cat({0}, Utf16(u"%s %d %x %%")));
  const std::string narrow = "device = %xh, control = %xh\r\n";
  Seeds(root, "trace_format")
      .Put("narrow",
           Cat(Cat({2}, Cat(Arg(0, 14), Arg(0, 1))), Bytes(narrow.begin(), narrow.end())));
}

void ConfigSeeds(const fs::path& root) {
  const std::string def = qelm::sim::DefaultConfigText(512);
  Seeds(root, "device_config").Put("default", Bytes(def.begin(), def.end()));
  // The paths are in single quotes, TOML's literal strings, where a backslash is an ordinary
  // character; the doubled ones here are only C++ escapes. Both bad blocks are below the block
  // count and each nth is at least 1, as device_config_fuzz demands of an accepted configuration.
  const std::string faults =
      "[nand]\nblocks = 64\nbad_blocks = [6, 9]\n\n"
      "[[fault]]\ntarget = \"DSK1:\"\nop = \"IOCTL_FMD_ERASE_BLOCK\"\narg = 7\nnth = 1\n"
      "action = \"fail\"\n\n"
      "[[fault]]\ntarget = \"fs\"\nop = \"copy\"\narg = '\\NAND\\apps\\a.bin'\nnth = 2\n"
      "action = \"power-cut\"\n\n"
      "[power_cut]\nafter_ops = 12\n\n"
      "[files]\nheld_open = ['\\NAND\\apps\\ZunTask.exe']\n"
      "appear_after_ms = { '\\NAND\\apps\\ZunTask.exe' = 500 }\n\n"
      "[clock]\nstart = 2026-03-04T05:06:07\n";
  Seeds(root, "device_config").Put("faults", Bytes(faults.begin(), faults.end()));
  const std::string keys =
      "[update]\nkeys = [\"RWRHRQ/o+QZEWw/T6LUCylEfr+xxSqsBKfd/hwLrYby3qRzqjAxYfYZi\"]\n";
  Seeds(root, "device_config").Put("update_keys", Bytes(keys.begin(), keys.end()));
}

// The modes of the crypto target (fuzz/crypto_fuzz.cpp): byte 0, then what drives it.
void CryptoSeeds(const fs::path& root) {
  const Seeds seeds(root, "crypto");
  const std::string abc = "abc";
  // Mode 0 with cuts 1 and 2, each a little-endian word, so the hashes are fed "a", "b" and "c"
  // separately.
  seeds.Put("hash_abc", Cat({0, 1, 0, 2, 0}, Bytes(abc.begin(), abc.end())));
  // Cuts at 63 and 129 give pieces of 63, 66 and 171 bytes. The first stops one byte short of a
  // SHA-256 block, and the second ends one byte past a SHA-512 block.
  seeds.Put("hash_two_blocks", Cat({0, 63, 0, 129, 0}, Bytes(300, 0x61)));
  Bytes seed(32);
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i + 1);
  // Mode 1, the key seed, the message length and the message. Nothing is left for Mutate, so the
  // signature reaches Compare unchanged.
  const Bytes signedMessage = Cat(Cat({1}, seed), Cat({3}, Bytes{'a', 'b', 'c'}));
  seeds.Put("signed", signedMessage);
  // One mutation of each kind (operation, place, value).
  for (std::uint8_t op = 0; op < 9; ++op) {
    // Only operations 0 and 1 use the place: 1 sets sig[11] to 0x25. For 2 the odd value adds L
    // twice, and for 3 Special(0x25) yields the key p + 9, because 37 % 4 is 1 and 37 / 4 is 9.
    seeds.Put("signed_mutation_" + std::to_string(op),
              Cat(signedMessage, {op, static_cast<std::uint8_t>(op * 11), 0x25}));
  }
  Bytes scalars(64);
  for (std::size_t i = 0; i < scalars.size(); ++i)
    scalars[i] = static_cast<std::uint8_t>(3 * i + 7);
  // t and j each take 0, 3 and 6, which makes nine seeds. With t = 0 only j = 0 can satisfy j = t
  // k (mod 8); the message uses up the input, so no mutation follows.
  for (std::uint8_t t = 0; t < 8; t += 3) {
    for (std::uint8_t j = 0; j < 8; j += 3) {
      seeds.Put("mixed_order_" + std::to_string(t) + "_" + std::to_string(j),
                Cat(Cat({2}, scalars), {t, j, 2, 'h', 'i'}));
    }
  }
  // Zero scalars: a key, or an R, of small order alone.
  seeds.Put("small_order_key", Cat(Cat({2}, Bytes(32, 0)), Cat(Bytes(32, 9), {1, 1, 2, 'h', 'i'})));
  seeds.Put("small_order_r", Cat(Cat({2}, Bytes(32, 9)), Cat(Bytes(32, 0), {1, 1, 2, 'h', 'i'})));
  // 64 signature bytes and 32 key bytes, which leaves a message of 5.
  seeds.Put("raw", Cat({3}, Bytes(96 + 5, 0x42)));
}

// Signature files and checksum lists of signed packages (fuzz/signed_list_fuzz.cpp). The
// signatures are not valid ones: the target reads the files, it does not verify them.
void SignedListSeeds(const fs::path& root) {
  const Seeds seeds(root, "signed_list");
  const auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  const std::string hex(64, 'a');
  // The last path itself contains ") = ", so splitting at the first one would cut it short. It
  // also has two-byte UTF-8 letters, and the second digest is in upper case.
  const std::string list = "SHA256 (APP_DATA/apps/ZunTask.exe) = " + hex +
                           "\nSHA256 (X7nk_260115.bin) = " + std::string(64, 'F') +
                           "\nSHA256 (APP_DATA/manual/\xC3\xA9t\xC3\xA9 (1) = 2.txt) = " + hex +
                           "\n";
  seeds.Put("list", text(list));
  const std::string sigLine =
      "RWRHRQ/o+QZEW1VGQVGOiQ2SsXD8FrxTdCtQ2MnK8f/Ipi/"
      "QnQKyu9MbUrcopJzIpiY7KAXClR+LVfcQneonQYENArGj2"
      "Tvb7QA=";
  seeds.Put("signature_file",
            text("untrusted comment: verify with release.pub\n" + sigLine + "\n" + list));
  seeds.Put("key_line", text("RWRHRQ/o+QZEWw/T6LUCylEfr+xxSqsBKfd/hwLrYby3qRzqjAxYfYZi"));
  seeds.Put("unsafe_paths", text("SHA256 (../x) = " + hex + "\nSHA256 (a//b) = " + hex +
                                 "\nSHA256 (a\\b) = " + hex + "\n"));
  // The two paths differ only in case, so they name one file where the file system ignores case.
  seeds.Put("repeated", text("SHA256 (a) = " + hex + "\nSHA256 (A) = " + hex + "\n"));
  seeds.Put("crlf", text("SHA256 (a) = " + hex + "\r\n"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  // Each call writes to directories no other call uses, so their order does not matter.
  BinLoaderSeeds(root);
  TocSeeds(root);
  NameSeeds(root);
  TraceSeeds(root);
  ConfigSeeds(root);
  CryptoSeeds(root);
  SignedListSeeds(root);
  return 0;
}
