// Defaults of a freshly built TOC, the image-kind test and the dump to the trace.
#pragma once

#include "core/shell_state.h"
#include "core/toc_page.h"

namespace qelm::toc {

// 1 when d is not null and its dwSignature is EBOT, CFSH or MXIP.
int IsKnownImageSignature(const ImageDescriptor* d);
// Points g_pBootCfg at g_TOC's BootCfg and resets it to its defaults.
void BootConfigInit(Context& ctx);
// Builds the default TOC in g_TOC (memory only) and dumps it; returns 1.
int TOC_Init(Context& ctx);
// Writes g_TOC to the trace; reads nothing outside the page.
void TOC_Dump(Context& ctx);

}  // namespace qelm::toc
