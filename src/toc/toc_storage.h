// The TOC between its NAND page (block 5, page 320) and g_TOC.
#pragma once

#include "core/shell_state.h"
#include "nand/sector_info.h"
#include "platform/handles.h"

namespace qelm {
namespace toc {

// The spare record written with the TOC page.
const nand::SectorInfo kTocSectorInfo = {0xFFFFFFFFu, 0xFE, 0xFF, 0xFFFF};

// 1 when page 320 was read and accepted (signature, spare record, bootloader version).
QELM_NODISCARD int TOC_Read(Context& ctx, const File& flash);
// 1 when block 5 was erased and page 320 written from g_TOC and verified.
QELM_NODISCARD int TOC_Write(Context& ctx, const File& flash);

// How many times in all TOC_Store tries to write the page.
const int kTocStoreTries = 3;

// TOC_Write, tried again from g_TOC (which a failed attempt leaves as it was) while an attempt
// fails, up to kTocStoreTries attempts in all: a write that fails after the erase leaves block 5
// without a TOC, and the bootloader finds none at the next power-on. A page that TOC_Write
// refuses before it touches the flash is not tried again. 1 when an attempt stored the page.
QELM_NODISCARD int TOC_Store(Context& ctx, const File& flash);

}  // namespace toc
}  // namespace qelm
