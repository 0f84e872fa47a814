// The parts of the shell's trace lines that the host programs read a boot by: the summary of
// qelmshell and qelmtool try, the steps of qelmtool check, the verdicts of qelmtool toc and bin
// info. They are kept in this one table so that a test can hold every one against the catalogue
// of the shell's trace formats: a trace line reworded in the device code then breaks that test
// instead of quietly changing what the programs report.
//
// Each fragment is text of a format as written in the device code, never text that an argument
// fills in: where a reading needs an argument's value (a path, a number), it finds the fragment
// and reads what follows it.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

namespace qelm::tool {

enum class TraceText {
  // The OS update and its bootloader step.
  kOsUpdateBegin,
  kOsUpdateEnd,         // the update's result follows
  kEbootUpdateEnabled,  // 0 or 1 follows
  kEbootUpdateRefused,
  kEbootFound,
  kEbootWriterReturn,  // the writer's result follows
  kEbootCrcFailed,
  kEbootWriteFailed,
  kEbootInPlace,
  kOsNoImagePath,
  kOsRamImageRefused,
  kOsFlashRefused,
  kOsNoImageFile,
  kOsSignatureUnopened,
  kOsSignatureUnread,
  kOsCompanyMismatch,
  kOsProductMismatch,
  kOsImageFound,
  kOsLoadFailed,
  kOsWriteFailed,
  kOsImageTooLarge,
  kOsImageInPlace,
  kOsWriterBlocks,  // scan: the blocks after the first, and the block after the first
  kOsWriterSkipsBlock,
  kNandBlockWritten,  // scan: the block
  kBinRecord,
  kBinOpened,
  // The application update.
  kAppBegin,
  kAppEnd,
  kAppNoNand,
  kAppCopyFailed,
  kAppMove,  // the source path, " -> " and the target path follow
  kAppNoBackup,
  kAppShellsName,
  kAppNothingToRestore,
  // A signed package refused: the reason follows.
  kPackageRefused,
  kAppBackupStays,
  kAppUnsearchable,
  // The TOC's checks.
  kTocUnreadable,
  kTocBadSignature,
  kTocBadSpareRecord,
  kTocBadVersion,
  // Where the stages of a boot begin, and what the later ones say.
  kShellStart,
  kOsLookBegin,
  kAppsLookBegin,
  kAppsLookEnd,
  kRemovalFailed,
  kBinfsBegin,
  kBinfsCheck,
  kBinfsWrongSize,
  kBootKey,
  // Words that mark the line saying what went wrong.
  kSaysError,
  kSaysFail,
  kSaysNotMatch,
  kSaysDoesNotFit,
  kSaysNeeded,
  kSaysBadBlock,
  kCount
};

enum class FragmentKind {
  kPart,       // text within the literal part of a format
  kLineStart,  // the literal beginning of a format: a line is read by how it starts
  kScan,       // a sscanf pattern for the beginning of a format, each %u one integer argument
};

struct TraceFragment {
  TraceText id;
  FragmentKind kind;
  const char* text;
};

inline constexpr TraceFragment kTraceFragments[] = {
    {TraceText::kOsUpdateBegin, FragmentKind::kPart, "UpdateSystemImage ++"},
    {TraceText::kOsUpdateEnd, FragmentKind::kPart, "UpdateSystemImage -- "},
    {TraceText::kEbootUpdateEnabled, FragmentKind::kPart, "Is eboot update enabled? "},
    {TraceText::kEbootUpdateRefused, FragmentKind::kPart, "IOCTL_FMD_GET_EBOOT_UPDATE fail"},
    {TraceText::kEbootFound, FragmentKind::kPart, "Found EBoot Image!"},
    {TraceText::kEbootWriterReturn, FragmentKind::kPart, "WriteEBootImage -- return "},
    {TraceText::kEbootCrcFailed, FragmentKind::kPart, "Check CRC for Eboot Image File fail"},
    {TraceText::kEbootWriteFailed, FragmentKind::kPart, "Write EBoot Image fail"},
    {TraceText::kEbootInPlace, FragmentKind::kPart,
     "WriteEBootImage: the bootloader is already in place"},
    {TraceText::kOsNoImagePath, FragmentKind::kPart, "Cannot find Image Path"},
    {TraceText::kOsRamImageRefused, FragmentKind::kPart, "UpdateSystemImage: malloc fail"},
    {TraceText::kOsFlashRefused, FragmentKind::kPart, "UpdateSystemImage: CreateFile DSK1 fail"},
    {TraceText::kOsNoImageFile, FragmentKind::kPart, "Cannot find NK image file"},
    {TraceText::kOsSignatureUnopened, FragmentKind::kPart,
     "CheckImageSignature Open file handle fail"},
    {TraceText::kOsSignatureUnread, FragmentKind::kPart,
     "Getting Signature Data from image is fail"},
    {TraceText::kOsCompanyMismatch, FragmentKind::kPart, "Company Signature is not match"},
    {TraceText::kOsProductMismatch, FragmentKind::kPart, "Product Signature is not match"},
    {TraceText::kOsImageFound, FragmentKind::kPart, "Found OS NK Image!"},
    {TraceText::kOsLoadFailed, FragmentKind::kPart, "OS NK Image upload fail"},
    {TraceText::kOsWriteFailed, FragmentKind::kPart, "Write NK Image fail"},
    {TraceText::kOsImageTooLarge, FragmentKind::kPart, "WriteNK: the image needs "},
    {TraceText::kOsImageInPlace, FragmentKind::kPart,
     " is already in place in the flash and the TOC"},
    {TraceText::kOsWriterBlocks, FragmentKind::kScan,
     "[QelmShell] WriteNK NumBlocks %u block from %u block"},
    {TraceText::kOsWriterSkipsBlock, FragmentKind::kPart, "is bad block. So skip it"},
    {TraceText::kNandBlockWritten, FragmentKind::kScan, "NandWriteBlock: %u block"},
    {TraceText::kBinRecord, FragmentKind::kLineStart, "RecNum:"},
    {TraceText::kBinOpened, FragmentKind::kLineStart, "Open OS update"},
    {TraceText::kAppBegin, FragmentKind::kPart, "CopyAPPFiles ++"},
    {TraceText::kAppEnd, FragmentKind::kPart, "CopyAPPFiles --"},
    {TraceText::kAppNoNand, FragmentKind::kPart, "NAND is not exist"},
    {TraceText::kAppCopyFailed, FragmentKind::kPart, "CopyAPPFiles: CopyExeFile fail"},
    {TraceText::kAppMove, FragmentKind::kPart, "CopyAPPFiles: MoveFile "},
    {TraceText::kAppNoBackup, FragmentKind::kPart, ", nothing is replaced"},
    {TraceText::kAppShellsName, FragmentKind::kPart, " is a name of the shell"},
    {TraceText::kAppNothingToRestore, FragmentKind::kPart, " to put back"},
    {TraceText::kPackageRefused, FragmentKind::kPart, "Update package refused: "},
    {TraceText::kAppBackupStays, FragmentKind::kPart, " could not be discarded"},
    {TraceText::kAppUnsearchable, FragmentKind::kPart, " cannot be searched, nothing is replaced"},
    {TraceText::kTocUnreadable, FragmentKind::kPart, "Unable to read TOC"},
    {TraceText::kTocBadSignature, FragmentKind::kPart, "INVALID_TOC Signature"},
    {TraceText::kTocBadSpareRecord, FragmentKind::kPart, "SectorInfo verify failed"},
    {TraceText::kTocBadVersion, FragmentKind::kPart, "Eboot version mismatch"},
    {TraceText::kShellStart, FragmentKind::kLineStart, "QelmShell Start "},
    {TraceText::kOsLookBegin, FragmentKind::kPart, "IsExistImageFile ++"},
    {TraceText::kAppsLookBegin, FragmentKind::kPart, "+IsExistAPPS"},
    {TraceText::kAppsLookEnd, FragmentKind::kPart, "-IsExistAPPS"},
    {TraceText::kRemovalFailed, FragmentKind::kLineStart, "******** "},
    {TraceText::kBinfsBegin, FragmentKind::kLineStart, "===============Partition Info"},
    {TraceText::kBinfsCheck, FragmentKind::kPart, "CheckBINFS: "},
    {TraceText::kBinfsWrongSize, FragmentKind::kPart, "BINFS size is wrong size"},
    {TraceText::kBootKey, FragmentKind::kPart, "BootKeyStat "},
    {TraceText::kSaysError, FragmentKind::kPart, "ERROR"},
    {TraceText::kSaysFail, FragmentKind::kPart, "fail"},
    {TraceText::kSaysNotMatch, FragmentKind::kPart, "not match"},
    {TraceText::kSaysDoesNotFit, FragmentKind::kPart, "does not fit"},
    {TraceText::kSaysNeeded, FragmentKind::kPart, "needed"},
    {TraceText::kSaysBadBlock, FragmentKind::kPart, "bad block"},
};

static_assert(std::size(kTraceFragments) == static_cast<std::size_t>(TraceText::kCount),
              "every TraceText has its fragment");

constexpr bool FragmentsInOrder() {
  for (std::size_t i = 0; i < std::size(kTraceFragments); ++i) {
    if (static_cast<std::size_t>(kTraceFragments[i].id) != i) return false;
  }
  return true;
}
static_assert(FragmentsInOrder(), "kTraceFragments lists the fragments in the order of TraceText");

constexpr const char* Text(TraceText id) {
  return kTraceFragments[static_cast<std::size_t>(id)].text;
}

// Whether line holds the fragment (anywhere; from its start for a kLineStart fragment).
bool Holds(std::string_view line, TraceText id);

// What follows the fragment's first occurrence in line; nothing when line does not hold it.
std::optional<std::string_view> After(std::string_view line, TraceText id);

// The number that follows the fragment in line ("... -- 1" gives 1); nothing when line does not
// hold the fragment or no digits follow it.
std::optional<long> NumberAfter(std::string_view line, TraceText id);

}  // namespace qelm::tool
