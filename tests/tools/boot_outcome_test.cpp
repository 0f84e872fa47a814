// The outcome of a boot as the host programs read it from the trace and the events: which update
// succeeded, which failed and why (with the trace line the reason rests on), the cues, the reboot
// request and the programs started. Small traces in the shell's own words show each rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/boot_outcome.h"

namespace qelm::tool {
namespace {

// The closing line carries the result of the OS update as its number: the cases below that end in
// kOsEnd1 expect the OS image as written, those that end in kOsEnd0 expect a failure. The space at
// the end is part of the trace line, but a quoted reason leaves it out.
constexpr char kOsBegin[] = "*************** [QelmShell]UpdateSystemImage ++ ";
constexpr char kOsEnd0[] = "*********************[QelmShell]UpdateSystemImage -- 0 ";
constexpr char kOsEnd1[] = "*********************[QelmShell]UpdateSystemImage -- 1 ";
// The end line of the application update has no result number, so it stands after a good copy and
// after a failed one alike. Success or failure has to be read from the lines between the two
// markers. The markers also begin differently, "QelmShell:" for the start and "OSUPDATE:" for the
// end.
constexpr char kAppBegin[] = "QelmShell: CopyAPPFiles ++ ";
constexpr char kAppEnd[] = "OSUPDATE: CopyAPPFiles -- ";

// The cases fill this by position, so the order of the members matters: the trace, then a result
// and its reason for the OS image, the bootloader and the application. A new member in the middle
// would shift the values in every case.
struct Case {
  const char* name;
  std::vector<std::string> trace;  // without line ends; each gets "\r\n"
  UpdateResult os;
  const char* osReason;  // the whole reason, or "" for none
  UpdateResult bootloader;
  // A reason can be set although the result is kNone: when the flash driver allows no bootloader
  // update, nothing was tried and nothing failed, yet the user is told why the bootloader was left
  // alone.
  const char* bootloaderReason;
  UpdateResult app;
  const char* appReason;
};

constexpr UpdateResult kNone = UpdateResult::kNone;
constexpr UpdateResult kOk = UpdateResult::kSucceeded;
constexpr UpdateResult kFailed = UpdateResult::kFailed;
constexpr UpdateResult kInPlace = UpdateResult::kInPlace;

TEST(BootOutcome, ReadsEachUpdateAndTheLineItsReasonRestsOnFromTheWholeTraceOrItsTellingLines) {
  const Case cases[] = {
      {"no update",
       {"QelmShell Start 00:00:00 ", "QelmShell End "},
       kNone,
       "",
       kNone,
       "",
       kNone,
       ""},
      {"OS image and bootloader written",
       {"[QelmShell]IsExistImageFile Found OS NK Image! ", kOsBegin, "Is eboot update enabled? 1 ",
        "Found EBoot Image! ", "WriteEBootImage -- return 1 ", "Found OS NK Image! ", kOsEnd1},
       kOk,
       "",
       kOk,
       "",
       kNone,
       ""},
      {"the flash driver allows no bootloader update",
       {kOsBegin, "Is eboot update enabled? 0 ", "Found OS NK Image! ", kOsEnd1},
       kOk,
       "",
       kNone,
       "the flash driver does not allow bootloader updates, so none was looked for (trace: \"Is "
       "eboot update enabled? 0\")",
       kNone,
       ""},
      {"the bootloader's sidecar does not match",
       {kOsBegin, "Is eboot update enabled? 1 ", "Found EBoot Image! ",
        "CheckCRCFile: CRC is not match. CAL: 0x1 READ: 0x2 ",
        "Check CRC for Eboot Image File fail ", "Found OS NK Image! ", kOsEnd1},
       kOk,
       "",
       kFailed,
       "its CRC sidecar is missing or does not match the file (trace: \"Check CRC for Eboot Image "
       "File fail\")",
       kNone,
       ""},
      {"the bootloader writer fails",
       {kOsBegin, "Is eboot update enabled? 1 ", "Found EBoot Image! ", "WriteEBootImage ++ ",
        "Open EBoot image file... \\flashdisk\\TX90R-Update\\X7boot_r1.nb0 ",
        "[QelmShell] dwBlock 0 NumBlocks 5 ", "[QelmShell] WriteEBootImage: 2 block is bad block ",
        "[QelmShell] WriteEBootImage: 3 good blocks before the TOC block, 4 needed ",
        "WriteEBootImage -- return 0 ", "Write EBoot Image fail ", kOsEnd1},
       kOk,
       "",
       kFailed,
       "the bootloader writer failed (trace: \"[QelmShell] WriteEBootImage: 3 good blocks before "
       "the TOC block, 4 needed\")",
       kNone,
       ""},
      {"the signature does not match",
       {kOsBegin, "Found OS NK Image! ",
        "OSUPDATE: CheckImageSignature Company Signature is not match. exp:QELM real:ACME ",
        kOsEnd0},
       kFailed,
       "the company tag of the OS image's signature trailer is not this build's (trace: "
       "\"OSUPDATE: CheckImageSignature Company Signature is not match. exp:QELM real:ACME\")",
       kNone,
       "",
       kNone,
       ""},
      // The bootloader step's own allocation failing says nothing about the RAM image.
      {"the bootloader's CRC buffer is refused, then the signature fails",
       {kOsBegin, "Is eboot update enabled? 1 ", "Found EBoot Image! ",
        "CheckCRCFile: malloc fail ", "Check CRC for Eboot Image File fail ", "Found OS NK Image! ",
        "OSUPDATE: CheckImageSignature Product Signature is not match. exp:TX90R real:TX80 ",
        kOsEnd0},
       kFailed,
       "the product tag of the OS image's signature trailer is not this build's (trace: "
       "\"OSUPDATE: CheckImageSignature Product Signature is not match. exp:TX90R real:TX80\")",
       kFailed,
       "its CRC sidecar is missing or does not match the file (trace: \"CheckCRCFile: malloc "
       "fail\")",
       kNone,
       ""},
      {"the RAM image cannot be allocated",
       {kOsBegin, "[QelmShell]UpdateSystemImage: malloc fail ", kOsEnd0},
       kFailed,
       "the RAM image could not be allocated (trace: \"[QelmShell]UpdateSystemImage: malloc "
       "fail\")",
       kNone,
       "",
       kNone,
       ""},
      {"the BIN loader refuses the image",
       {kOsBegin, "Found OS NK Image! ",
        "Open OS update image file... \\flashdisk\\TX90R-Update\\X7nk_r1.bin ",
        "ImageStart: 0x80020000 ImageLen: 0x30D40 ",
        "Checksum fail 02 Addr:0x80040000 Len:0x10000 Chksum:0x7FA448 real:0x7FA447 ",
        "**** ReadAndVerify fail ", "OS NK Image upload fail!!!! ", kOsEnd0},
       kFailed,
       "the BIN loader refused the OS image (trace: \"Checksum fail 02 Addr:0x80040000 Len:0x10000 "
       "Chksum:0x7FA448 real:0x7FA447\")",
       kNone,
       "",
       kNone,
       ""},
      {"the OS writer fails",
       {kOsBegin, "Found OS NK Image! ",
        "[QelmShell] WriteNK ++ ImageStart:0x80020000 ImageLen:0x30D40 ",
        "[QelmShell]FMD DeviceIoControl IOCTL_FMD_ERASE_BLOCK fail ",
        "[QelmShell] WriteNK: NandEraseBlock fail ", "[QelmShell] WriteNK -- ",
        "Write NK Image fail !!!! ", kOsEnd0},
       kFailed,
       "the OS image could not be written into the NAND or the TOC (trace: \"[QelmShell]FMD "
       "DeviceIoControl IOCTL_FMD_ERASE_BLOCK fail\")",
       kNone,
       "",
       kNone,
       ""},
      // The scan for good blocks runs past the flash's end, where the driver refuses: the line
      // that says the image does not fit is the reason, not the refusal before it.
      {"the OS image needs more good blocks than the flash has",
       {kOsBegin, "Found OS NK Image! ",
        "[QelmShell] WriteNK ++ ImageStart:0x80020000 ImageLen:0x30D40 ",
        "[QelmShell]FMD DeviceIoControl IOCTL_FMD_GET_BLOCK_STATUS fail ",
        "[QelmShell] WriteNK: the image needs 2 blocks, the flash has 1 good blocks from block 6 ",
        "[QelmShell] WriteNK -- ", "Write NK Image fail !!!! ", kOsEnd0},
       kFailed,
       "the OS image needs more good blocks than the flash has from block 6, so none was erased "
       "(trace: \"[QelmShell] WriteNK: the image needs 2 blocks, the flash has 1 good blocks from "
       "block 6\")",
       kNone,
       "",
       kNone,
       ""},
      // A package that stayed brought the images the device holds: nothing was written, and the
      // update is neither a success nor a failure.
      {"the OS image and the bootloader already in place",
       {kOsBegin, "Is eboot update enabled? 1 ", "Found EBoot Image! ", "WriteEBootImage ++ ",
        "[QelmShell] WriteEBootImage: the bootloader is already in place, nothing is written ",
        "WriteEBootImage -- return 1 ", "Found OS NK Image! ",
        "OSUPDATE: \\flashdisk\\TX90R-Update\\X7nk_r1.bin is already in place in the flash and "
        "the TOC, nothing is written ",
        kOsEnd0},
       kInPlace,
       "",
       kInPlace,
       "",
       kNone,
       ""},
      {"the boot ends inside the OS update",
       {kOsBegin, "Found OS NK Image! "},
       kFailed,
       "the boot ended inside the OS update",
       kNone,
       "",
       kNone,
       ""},
      {"application copied and verified",
       {kAppBegin, "CopyAPPFiles: MoveFile \\NAND\\apps -> \\NAND\\apps_bk ",
        "CopyAPPFiles: DeleteAllFile \\NAND\\apps_bk ", kAppEnd},
       kNone,
       "",
       kNone,
       "",
       kOk,
       ""},
      {"no backup could be made",
       {kAppBegin, "CopyAPPFiles: no backup folder \\NAND\\apps_bk, nothing is replaced ", kAppEnd},
       kNone,
       "",
       kNone,
       "",
       kFailed,
       "the application could not be moved aside as its backup (a file of it held open, or "
       "something in the backup's way that would not go), so nothing of the update was applied "
       "(trace: "
       "\"CopyAPPFiles: no backup folder \\NAND\\apps_bk, nothing is replaced\")"},
      {"the verification fails and the backup goes back",
       {kAppBegin, "CopyAPPFiles: MoveFile \\NAND\\apps -> \\NAND\\apps_bk ",
        "CopyAPPFiles: CheckExeFile fail ",
        "CopyAPPFiles: MoveFile \\NAND\\apps_bk -> \\NAND\\apps ", kAppEnd},
       kNone,
       "",
       kNone,
       "",
       kFailed,
       "the new application did not pass its verification; the old one was put back (trace: "
       "\"CopyAPPFiles: CheckExeFile fail\")"},
      // With no application before the update there is nothing to put back, and the update
      // still failed.
      {"the verification fails and there is no backup to put back",
       {kAppBegin, "CopyAPPFiles: MoveFile \\NAND\\apps -> \\NAND\\apps_bk ",
        "CopyAPPFiles: CheckExeFile fail ",
        "CopyAPPFiles: MoveFile \\NAND\\apps_bk -> \\NAND\\apps ",
        "CopyAPPFiles: no backup folder \\NAND\\apps_bk to put back ", kAppEnd},
       kNone,
       "",
       kNone,
       "",
       kFailed,
       "the new application did not pass its verification, and there was no old one to put back "
       "(trace: \"CopyAPPFiles: CheckExeFile fail\")"},
      {"the verification fails and the backup will not move back",
       {kAppBegin, "CopyAPPFiles: MoveFile \\NAND\\apps -> \\NAND\\apps_bk ",
        "CopyAPPFiles: CheckExeFile fail ",
        "CopyAPPFiles: MoveFile \\NAND\\apps_bk -> \\NAND\\apps ",
        "CopyAPPFiles: MoveFile \\NAND\\apps_bk -> \\NAND\\apps fail ", kAppEnd},
       kNone,
       "",
       kNone,
       "",
       kFailed,
       "the new application did not pass its verification, and the old one could not be moved "
       "back; it stays whole at \\NAND\\apps_bk for the next update (trace: \"CopyAPPFiles: "
       "CheckExeFile fail\")"},
      // A backup that would not move to the discard name, and lost its mark instead, is no
      // rollback.
      {"the backup stays unmarked beside the verified application",
       {kAppBegin, "CopyAPPFiles: MoveFile \\NAND\\apps -> \\NAND\\apps_bk ",
        "CopyAPPFiles: DeleteAllFile \\NAND\\apps_bk ",
        "CopyAPPFiles: MoveFile \\NAND\\apps_bk -> \\NAND\\bkrm fail ", kAppEnd},
       kNone,
       "",
       kNone,
       "",
       kOk,
       ""},
      {"the backup keeps its mark beside the verified application",
       {kAppBegin, "CopyAPPFiles: MoveFile \\NAND\\apps -> \\NAND\\apps_bk ",
        "CopyAPPFiles: DeleteAllFile \\NAND\\apps_bk ",
        "CopyAPPFiles: MoveFile \\NAND\\apps_bk -> \\NAND\\bkrm fail ",
        "CopyAPPFiles: the backup \\NAND\\apps_bk could not be discarded ", kAppEnd},
       kNone,
       "",
       kNone,
       "",
       kFailed,
       "the new application passed its verification, but its backup could not be discarded, so "
       "the old application is put back (trace: \"CopyAPPFiles: the backup \\NAND\\apps_bk "
       "could not be discarded\")"},
      {"the package's apps cannot be searched",
       {kAppBegin,
        "CopyAPPFiles: \\flashdisk\\TX90R-Update\\APP_DATA\\apps cannot be searched, nothing is "
        "replaced ",
        kAppEnd},
       kNone,
       "",
       kNone,
       "",
       kFailed,
       "the search for the package's apps was refused, so nothing of the update was applied "
       "(trace: \"CopyAPPFiles: \\flashdisk\\TX90R-Update\\APP_DATA\\apps cannot be searched, "
       "nothing is replaced\")"},
      {"a package that brings a name of the shell",
       {kAppBegin,
        "CopyAPPFiles: \\flashdisk\\TX90R-Update\\APP_DATA\\bkrm is a name of the shell, nothing "
        "is replaced ",
        kAppEnd},
       kNone,
       "",
       kNone,
       "",
       kFailed,
       "APP_DATA brings an entry of one of the names the shell keeps for itself in \\NAND "
       "(apps_bk, the application's backup, or bkrm), so nothing of the update was applied "
       "(trace: \"CopyAPPFiles: \\flashdisk\\TX90R-Update\\APP_DATA\\bkrm is a name of the "
       "shell, nothing is replaced\")"},
      {"the copy fails",
       {kAppBegin, "CopyAPPFiles: CopyExeFile fail ", kAppEnd},
       kNone,
       "",
       kNone,
       "",
       kFailed,
       "the copy onto \\NAND failed (trace: \"CopyAPPFiles: CopyExeFile fail\")"},
      {"no \\NAND volume",
       {kAppBegin, "QelmShell: CopyAppFiles NAND is not exist ", kAppEnd},
       kNone,
       "",
       kNone,
       "",
       kFailed,
       "the device has no \\NAND volume (trace: \"QelmShell: CopyAppFiles NAND is not exist\")"},
      {"the boot ends inside the application update",
       {kAppBegin, "CopyAPPFiles: MoveFile \\NAND\\apps -> \\NAND\\apps_bk "},
       kNone,
       "",
       kNone,
       "",
       kFailed,
       "the boot ended inside the application update"},
  };
  EXPECT_FALSE(MattersToOutcome("RecNum:1 RecAddr:0x80020000 \r\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> trace;
    for (const std::string& line : c.trace) trace.push_back(line + "\r\n");
    // A long boot's record keeps only the lines that matter to the outcome (with a line of a BIN
    // record between any two): the outcome must not change.
    std::vector<std::string> kept;
    for (const std::string& line : trace) {
      for (const std::string& l : {line, std::string("RecNum:1 RecAddr:0x80020000 \r\n")}) {
        if (MattersToOutcome(l)) kept.push_back(l);
      }
    }
    for (const std::vector<std::string>* t : {&trace, &kept}) {
      const BootOutcome o = ReadBootOutcome(*t, {}, 0, 0);
      EXPECT_EQ(o.os, c.os);
      EXPECT_EQ(o.osReason, c.osReason);
      EXPECT_EQ(o.bootloader, c.bootloader);
      EXPECT_EQ(o.bootloaderReason, c.bootloaderReason);
      EXPECT_EQ(o.app, c.app);
      EXPECT_EQ(o.appReason, c.appReason);
    }
  }
}

TEST(BootOutcome, ARefusedPackageIsToldByTheDevicesLineAndNoUpdateIsTakenForRun) {
  const std::string refusal =
      "[QelmShell] Update package refused: \\flashdisk\\TX90R-Update\\X7nk_r1.bin changed ";
  const BootOutcome o = ReadBootOutcome({"[QelmShell]IsExistImageFile Found OS NK Image! \r\n",
                                         refusal + "\r\n", "QelmShell End \r\n"},
                                        {}, 0, 0);
  EXPECT_EQ(o.refusal, "\\flashdisk\\TX90R-Update\\X7nk_r1.bin changed (trace: \"" +
                           refusal.substr(0, refusal.size() - 1) + "\")");
  EXPECT_EQ(o.os, UpdateResult::kNone);
  EXPECT_EQ(o.app, UpdateResult::kNone);
  const std::vector<std::string> lines = SummaryLines(o);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "package: refused by the device's update keys: " + o.refusal);
  EXPECT_TRUE(MattersToOutcome(refusal));
}

// This is the counterpart of the test above: the trace is empty and everything expected here comes
// from the events or from the two numbers passed in.
TEST(BootOutcome, ReadsCuesBrailleProgramsRebootFlashTrafficAndPowerCutFromTheEvents) {
  const std::vector<sim::Event> events = {
      {"sound", R"({"seq":1,"kind":"sound","path":"\\Windows\\update_start.wav","exists":true})"},
      {"sound", R"({"seq":2,"kind":"sound","path":"\\Windows\\firmware.wav","exists":false})"},
      {"braille", R"({"seq":3,"kind":"braille","text":"x","plain":"progress #42%"})"},
      {"process", R"({"seq":4,"kind":"process","path":"\\NAND\\APPS\\ZunTask.exe","ok":true})"},
      {"process", R"({"seq":5,"kind":"process","path":"\\NAND\\other.exe","ok":false})"},
      {"ioctl", R"({"seq":6,"kind":"ioctl","code":"PWR_IOCTL_REBOOT","ok":true})"},
      {"ioctl", R"({"seq":7,"kind":"ioctl","code":"PWR_IOCTL_OTHER","ok":true})"},
      {"nand", R"({"seq":8,"kind":"nand","blocks_erased":3,"pages_written":130,"pages_read":7})"},
      {"nand", "not json"},
      {"power_cut", R"({"seq":8,"kind":"power_cut","op":"write nand.img block 7"})"},
  };
  // The last two arguments come back as violations and ops. They differ from each other, so a
  // mix-up of the two would show.
  const BootOutcome o = ReadBootOutcome({}, events, 2, 17);
  // A cue is named by its file without folder and extension, so \Windows\firmware.wav becomes
  // "firmware". A sound whose file does not exist stays in the list with a remark, and the order
  // is that of the events.
  EXPECT_EQ(o.cues, (std::vector<std::string>{"update_start", "firmware (file missing)"}));
  EXPECT_EQ(o.braille, (std::vector<BrailleLine>{{"x", "progress #42%"}}));
  // This has to stop the test when it fails, because the next lines dereference the optional and
  // that is undefined when it is empty.
  ASSERT_TRUE(o.flash.has_value()) << "an event that is no JSON leaves the counts read before";
  EXPECT_EQ(o.flash->blocksErased, 3u);
  EXPECT_EQ(o.flash->pagesWritten, 130u);
  EXPECT_EQ(o.flash->pagesRead, 7u);
  // The "ok" member of a process event decides which list the program goes to. Both lists keep the
  // full path.
  EXPECT_EQ(o.started, (std::vector<std::string>{"\\NAND\\APPS\\ZunTask.exe"}));
  EXPECT_EQ(o.failed, (std::vector<std::string>{"\\NAND\\other.exe"}));
  // The request is read from the event with the code PWR_IOCTL_REBOOT. The trace has no part in it
  // here, since it is empty.
  EXPECT_TRUE(o.rebootRequested);
  EXPECT_TRUE(o.powerCut);
  // The "op" text of the power_cut event is passed on unchanged; it names the operation before
  // which the power went.
  EXPECT_EQ(o.cutBefore, "write nand.img block 7");
  EXPECT_EQ(o.violations, 2u);
  EXPECT_EQ(o.ops, 17u);
}

}  // namespace
}  // namespace qelm::tool
