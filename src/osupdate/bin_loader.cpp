#include <string.h>

#include "osupdate/bin_loader.h"
#include "platform/trace.h"
#include "signature/listed_files.h"

namespace qelm {
namespace osupdate {
namespace {

const uint8_t kSync[7] = {'B', '0', '0', '0', 'F', 'F', '\n'};

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool ReadWord(Context& ctx, const File& file, uint32_t& value) {
  uint8_t bytes[4] = {};
  if (!ReadChunked(ctx, file, sizeof bytes, bytes)) return false;
  value = Le32(bytes);
  return true;
}

// The header must describe an image that the RAM image can hold at the place the writer will
// record for it; the window starts at a fixed base whatever the header says.
bool HeaderFits(Context& ctx, uint32_t imageStart, uint32_t imageLength) {
  if (imageStart != kRamImageBase) {
    Trace(ctx.pf, QTEXT("ERROR - ImageStart 0x%X is not the RAM image base 0x%X\r\n"), imageStart,
          kRamImageBase);
    return false;
  }
  if (imageLength > kRamImageSize) {
    Trace(ctx.pf, QTEXT("ERROR - ImageLen 0x%X exceeds the RAM image size 0x%X\r\n"), imageLength,
          kRamImageSize);
    return false;
  }
  return true;
}

// Ranges are compared in 64 bits, so that no address + length wraps around.
bool RecordFits(Context& ctx, uint32_t address, uint32_t length, uint32_t imageStart,
                uint32_t imageLength) {
  const uint64_t begin = address;
  const uint64_t end = begin + length;
  if (begin < kRamImageBase || end > static_cast<uint64_t>(kRamImageBase) + kRamImageSize) {
    Trace(ctx.pf, QTEXT("ERROR - Record Addr:0x%X Len:0x%X lies outside the RAM image\r\n"),
          address, length);
    return false;
  }
  if (begin < imageStart || end > static_cast<uint64_t>(imageStart) + imageLength) {
    Trace(ctx.pf, QTEXT("ERROR - Record Addr:0x%X Len:0x%X lies outside the image\r\n"), address,
          length);
    return false;
  }
  return true;
}

// The record's checksum: every byte as an unsigned number, in a 32-bit sum that wraps. Eight
// bytes are taken per step as two sets of four 16-bit lanes (even and odd bytes); 128 steps
// stay below a lane's limit of 65,535 (2 x 255 x 128). Without this the sum is a loop of one
// byte at a time wherever the compiler does not vectorise it (-O2), several times slower than
// reading the record.
uint32_t ByteSum(const uint8_t* data, uint32_t length) {
  // Written as two halves: C++03 has no 64-bit literals.
  const uint64_t kEvenBytes = static_cast<uint64_t>(0x00FF00FFu) << 32 | 0x00FF00FFu;
  const uint64_t kLowLanes = static_cast<uint64_t>(0x0000FFFFu) << 32 | 0x0000FFFFu;
  const uint32_t kWordsPerRun = 128;
  uint32_t sum = 0;
  while (length >= 8) {
    uint32_t words = length / 8;
    if (words > kWordsPerRun) words = kWordsPerRun;
    uint64_t lanes = 0;
    for (uint32_t w = 0; w < words; ++w, data += 8) {
      uint64_t v = 0;
      memcpy(&v, data, sizeof v);
      lanes += (v & kEvenBytes) + ((v >> 8) & kEvenBytes);
    }
    lanes = (lanes & kLowLanes) + ((lanes >> 16) & kLowLanes);
    sum += static_cast<uint32_t>(lanes) + static_cast<uint32_t>(lanes >> 32);
    length -= words * 8;
  }
  while (length-- > 0) sum += *data++;
  return sum;
}

bool LoadRecords(Context& ctx, const File& file, uint8_t* ramImage) {
  uint8_t sync[sizeof kSync] = {};
  if (!ReadChunked(ctx, file, sizeof sync, sync) || memcmp(sync, kSync, sizeof sync) != 0) {
    Trace(ctx.pf, QTEXT("ERROR - This is not a .BIN file %x %x %x %x %x %x %x\r\n"), sync[0],
          sync[1], sync[2], sync[3], sync[4], sync[5], sync[6]);
    return false;
  }
  ShellState& st = ctx.st;
  if (!ReadWord(ctx, file, st.g_dwImageStart) || !ReadWord(ctx, file, st.g_dwImageLen)) {
    Trace(ctx.pf, QTEXT("ERROR - Unable to read image start/length\r\n"));
    return false;
  }
  Trace(ctx.pf, QTEXT("ImageStart: 0x%X ImageLen: 0x%X \r\n"), st.g_dwImageStart, st.g_dwImageLen);
  if (!HeaderFits(ctx, st.g_dwImageStart, st.g_dwImageLen)) return false;

  // Every record consumes at least its 12 header bytes, so the end of the file ends the loop.
  uint32_t recordNumber = 0;
  uint32_t address = 0;
  if (!ReadWord(ctx, file, address)) {
    Trace(ctx.pf, QTEXT("\r\n"));
    return false;
  }
  for (;;) {
    uint32_t length = 0;
    uint32_t checksum = 0;
    if (!ReadWord(ctx, file, length) || !ReadWord(ctx, file, checksum)) {
      Trace(ctx.pf, QTEXT("\r\n"));
      return false;
    }
    ++recordNumber;
    Trace(ctx.pf, QTEXT("RecNum:%d RecAddr:0x%X RecLen:0x%X RecChk:0x%X \r\n"), recordNumber,
          address, length, checksum);
    if (address == 0 && checksum == 0) {
      st.g_dwLaunchAddr = length;
      Trace(ctx.pf, QTEXT("\r\nOS Image End!\r\n"));
      return true;
    }
    if (!RecordFits(ctx, address, length, st.g_dwImageStart, st.g_dwImageLen)) return false;
    if (!ReadAndVerify(ctx, file, ramImage + (address - kRamImageBase), address, length,
                       checksum)) {
      Trace(ctx.pf, QTEXT("**** ReadAndVerify fail \r\n"));
      return false;
    }
    if (!ReadWord(ctx, file, address)) {
      Trace(ctx.pf, QTEXT("\r\n"));
      return false;
    }
  }
}

}  // namespace

bool LoadBinImage(Context& ctx, uint8_t* ramImage) {
  const Char16* path = ctx.st.g_szImagePath.c_str();
  Trace(ctx.pf, QTEXT("Open OS update image file... %s \r\n"), path);
  const File file(ctx.pf, ctx.pf.createFile(path, kGenericRead, kShareNone, kOpenExisting, 0));
  if (!file.valid()) {
    Trace(ctx.pf, QTEXT("ERROR(%d)- Cannot open OS update image file\r\n"),
          static_cast<int32_t>(ctx.pf.getLastError()));
    return false;
  }
  // A signed image is hashed over the very bytes read into the RAM image, and the rest of the
  // file after them, and held against its list before anything is written. The list is asked
  // also when the load failed, so that an image that changed on the flash disk is told as such
  // and the rest of its package is not used.
  signature::ListedRead listed(ctx, path);
  const bool loaded = LoadRecords(ctx, file, ramImage);
  return listed.RestMatches(file) && loaded;
}

bool ReadAndVerify(Context& ctx, const File& file, uint8_t* destination, uint32_t address,
                   uint32_t length, uint32_t checksum) {
  if (!ReadChunked(ctx, file, length, destination)) {
    Trace(ctx.pf, QTEXT("ReadAndVerify ReadData fail 3\r\n"));
    return false;
  }
  const uint32_t sum = ByteSum(destination, length);
  if (sum != checksum) {
    Trace(ctx.pf, QTEXT("Checksum fail 02 Addr:0x%X Len:0x%X Chksum:0x%X real:0x%X \r\n"), address,
          length, checksum, sum);
    return false;
  }
  return true;
}

bool ReadChunked(Context& ctx, const File& file, uint32_t count, uint8_t* destination) {
  uint32_t remaining = count;
  // One read is made even for a count of 0, as the record loop expects of an empty record.
  do {
    const uint32_t piece = remaining < kReadPiece ? remaining : kReadPiece;
    uint32_t got = 0;
    if (ctx.pf.readFile(file.get(), destination, piece, &got) == 0 || got != piece) {
      Trace(ctx.pf, QTEXT("ERROR(%d)- File Read Error cbData=0x%X dwReadByte=0x%X!\r\n"),
            static_cast<int32_t>(ctx.pf.getLastError()), count, got);
      return false;
    }
    signature::NoteRead(ctx, destination, got);
    destination += got;
    remaining -= got;
  } while (remaining > 0);
  return true;
}

}  // namespace osupdate
}  // namespace qelm
