// The BIN image loader: header, records with checksums, the terminating record.
#pragma once

#include "core/shell_state.h"
#include "platform/handles.h"

namespace qelm {
namespace osupdate {

const uint32_t kRamImageBase = 0x80020000u;
const uint32_t kRamImageSize = 0x2AE0000u;  // 44,957,696 bytes
const uint32_t kReadPiece = 0x20000u;       // largest single read

// Loads the file named in g_szImagePath into ramImage (kRamImageSize bytes).
bool LoadBinImage(Context& ctx, uint8_t* ramImage);
bool ReadAndVerify(Context& ctx, const File& file, uint8_t* destination, uint32_t address,
                   uint32_t length, uint32_t checksum);
bool ReadChunked(Context& ctx, const File& file, uint32_t count, uint8_t* destination);

}  // namespace osupdate
}  // namespace qelm
