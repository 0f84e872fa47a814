// The BIN image loader: header, records with checksums, the terminating record.
#pragma once

#include <cstdint>

#include "core/shell_state.h"
#include "platform/handles.h"

namespace qelm::osupdate {

inline constexpr std::uint32_t kRamImageBase = 0x80020000u;
inline constexpr std::uint32_t kRamImageSize = 0x2AE0000u;  // 44,957,696 bytes
inline constexpr std::uint32_t kReadPiece = 0x20000u;       // largest single read

// Loads the file named in g_szImagePath into ramImage (kRamImageSize bytes).
bool LoadBinImage(Context& ctx, std::uint8_t* ramImage);
bool ReadAndVerify(Context& ctx, const pf::File& file, std::uint8_t* destination,
                   std::uint32_t address, std::uint32_t length, std::uint32_t checksum);
bool ReadChunked(Context& ctx, const pf::File& file, std::uint32_t count,
                 std::uint8_t* destination);

}  // namespace qelm::osupdate
