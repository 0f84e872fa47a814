// Defaults of a freshly built TOC and the image-kind test.
#pragma once

#include "core/shell_state.h"
#include "core/toc_page.h"

namespace qelm {
namespace toc {

// 1 when d is not null and its dwSignature is EBOT, CFSH or MXIP.
int IsKnownImageSignature(const ImageDescriptor* d);
// Points g_pBootCfg at g_TOC's BootCfg and resets it to its defaults.
void BootConfigInit(Context& ctx);
// The page TOC_Init builds, in page: the defaults, everything else zero, and the ten serial digit
// values and six MAC octets (in memory order) filled in where they are given (null leaves them
// zero). It traces nothing and keeps no state, so that the page a new device starts with is this
// very one.
void FillDefaultToc(TocPage& page, const uint8_t* serialDigits, const uint8_t* mac);
// Builds the default TOC in g_TOC (memory only) and dumps it; returns 1.
int TOC_Init(Context& ctx);

}  // namespace toc
}  // namespace qelm
