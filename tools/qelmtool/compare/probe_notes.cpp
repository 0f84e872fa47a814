/*
 * Holds a table that files the key of each known probe fact under a topic, with a ready-written
 * text on what the simulation does there and what a device that answers otherwise changes for the
 * shell. A lookup takes only the key of a fact, never its value, so the same note comes back
 * whatever the device answered. The lookup walks the table group by group and falls back to one
 * general note when no group lists the key. Table and fallback are built on first use, stay
 * unchanged afterwards and are handed out by reference. The texts are written by hand and nothing
 * here derives them from the simulation, so a change in its answers or error numbers needs a
 * matching edit in this table.
 */
#include "qelmtool/compare/probe_notes.h"

#include <vector>

namespace qelm::tool {

namespace {

// One row of the table: a single note shared by several facts, so a topic's text is written once
// however many keys the probe has for it. The keys are plain pointers and are not copied, so they
// have to point at text that outlives the table, which string literals do. None may be null,
// because the lookup compares each one with a std::string and that reads through the pointer.
struct Group {
  FactNote note;
  std::vector<const char*> keys;
};

// Gives access to the one table, which lives inside the function so that it is built when first
// asked for and does not depend on the order in which globals of other source files are
// initialised. No key stands in two groups, so the order of the groups does not affect which note
// is found. A key added to a second group would have no effect there, since the earlier group
// answers first.
const std::vector<Group>& Groups() {
  // Each entry is a braced note (kind, topic, simulation, shell) followed by its braced keys. The
  // last three fields of the note are all strings, so the compiler accepts them in the wrong
  // order. Adjacent literals are joined: a line of text needs its own trailing space, and a comma
  // forgotten between two keys makes one long key, after which both facts get the general note.
  // The kind is chosen per group and not from the key's first word: "flash blocks" is device
  // state, while "flash step loader spare" has a group of its own because it is a way of the
  // platform.
  static const std::vector<Group> groups = {
      {{FactKind::kNotCompared, "the probe",
        "records no such fact: it is the probe's own, or the Win32 backend's (the bridge from the "
        "API's copy-progress routine to the shell's)",
        "nothing"},
       {"qelmprobe", "copy progress relay"}},

      {{FactKind::kPlatform, "folder creation and removal",
        "creates and removes folders as the platform documents it: an existing folder fails with "
        "183, a missing parent with 3, a folder that is not empty with 145, a file where a "
        "folder is expected with 267",
        "the application update creates the folders of the tree it copies and the removal of the "
        "update folder removes them; both test only for success, so a call that succeeds on one "
        "side and fails on the other makes the boot go another way there, and another error "
        "number shows only in the trace lines that carry one"},
       {"mkdir new", "mkdir existing", "mkdir missing parent", "mkdir trailing backslash",
        "rmdir not empty", "rmdir missing", "rmdir file", "rmdir empty"}},

      {{FactKind::kPlatform, "opening and creating files",
        "opens and creates files by their disposition: CREATE_NEW on an existing file fails with "
        "80, OPEN_ALWAYS and CREATE_ALWAYS on an existing one succeed and leave the last error "
        "183, CREATE_ALWAYS truncates, a missing file fails with 2, a file in a missing folder "
        "with 3, a folder cannot be opened",
        "the shell opens every file it reads or writes this way (the images and sidecars, the "
        "identity files, the BINFS log, the copies it verifies); the trace lines of a failed open "
        "carry the error number, and a file the device opens where the simulation does not (or "
        "the reverse) makes the boot go another way"},
       {"create new", "create new existing", "open missing file", "open in missing folder",
        "open folder", "open always existing, last error", "create always new, last error",
        "create always existing, last error", "create always truncates"}},

      {{FactKind::kPlatform, "reading, writing and positions",
        "reads, writes, sizes and positions files as the platform's API does: a read past the "
        "end returns what there is, a read at the end returns 0 bytes with success, a position "
        "before the start fails with 131, a write past the end fills the gap with zeros, a read "
        "on a write-only handle and a write on a read-only one fail with 5",
        "the shell reads the OS image's records and trailer, the CRC sidecar and the identity "
        "files through these calls and takes a short read for a broken file: a platform that "
        "behaved otherwise would make it accept or refuse a file the simulation judges the "
        "other way"},
       {"write", "read on write-only handle", "size", "seek 2", "read past end", "read at end",
        "seek before start", "seek end", "write on read-only handle", "write past end"}},

      {{FactKind::kPlatform, "names",
        "matches names without regard to ASCII case and resolves a name without a leading "
        "backslash from the root",
        "the shell spells some paths in another case than the files have "
        "(\"\\NAND\\APPS\\ZunTask.exe\"): a device that told case apart would not find them"},
       {"open case-folded", "open without leading backslash", "list exact file other case"}},

      {{FactKind::kPlatform, "paths past 260 code units",
        "refuses a path past 260 code units with 206 (the name is too long) and takes one of "
        "259",
        "none: the shell's path buffer refuses a path that does not fit before any call is made"},
       {"open name too long", "mkdir name too long", "create 259 units"}},

      {{FactKind::kPlatform, "directory search",
        "returns \".\" and \"..\" first in every folder but the root, then the entries in the "
        "order of their upper-cased names; \"*\" and \"*.*\" match every name, also one without "
        "a dot, and a pattern without a wildcard finds the entry of that name",
        "the shell skips \".\" and \"..\" wherever they come and chooses images by their tags, so "
        "the order changes what it does nowhere; only the trace lines it writes entry by entry "
        "(the copy, the removal of a tree) follow the device's order, and `qelmtool compare` may "
        "tell them moved. A pattern that matched other names would change what the shell finds: "
        "the images, the application folders, the identity file"},
       {"list *.*", "list *", "list *.txt", "list ?.txt", "list exact folder", "list empty folder",
        "list root"}},

      {{FactKind::kPlatform, "searches that find nothing",
        "fails a search that matches nothing in an existing folder with 2 (so does a name "
        "without wildcard that is not there, and a folder named with a trailing backslash), in "
        "a missing folder with 3, and ends a search with 18",
        "the shell tells a missing folder from an empty one by this number (the application "
        "update's check of a folder, \"ERROR(%d)- Cannot find ...\"), so another number can make "
        "it take another branch, and shows in the trace"},
       {"list no match", "list missing folder", "list missing exact",
        "list folder with trailing backslash"}},

      {{FactKind::kPlatform, "attributes",
        "reports exactly the attributes set: 0x01 for a read-only file, 0x20 once 0x80 (normal) "
        "is set, 0x10 for a folder; a copy keeps the read-only bit; a missing file fails with 2",
        "none: the shell tests only the read-only bit (0x01) before it replaces or deletes a "
        "file, and an archive bit beside it changes nothing"},
       {"attributes read-only", "attributes after normal", "setattr missing",
        "attributes of folder", "copy keeps read-only"}},

      {{FactKind::kPlatform, "file copy",
        "copies a file as the platform's CopyFileEx does: over an existing file unless told to "
        "fail (80), never from a missing source (2), into a missing folder (3), onto a read-only "
        "file (5) or from a folder",
        "the application update copies every file of the package this way and verifies "
        "\"apps\" afterwards: a copy that fails on one side only changes the update's course "
        "(re-copies, the rollback to the backup)"},
       {"copy", "copy content equal", "copy empty", "copy without progress", "copy over existing",
        "copy over existing size", "copy fail-if-exists", "copy missing source",
        "copy into missing folder", "copy onto read-only", "copy read-only source", "copy folder"}},

      {{FactKind::kPlatform, "copy progress",
        "calls the progress routine before the first 64 KiB piece (0 bytes transferred) and "
        "after every piece, with the file's total size (callback reasons 0 and 1); an empty file "
        "gets one call",
        "the braille display's percentage moves with the copied bytes; a platform that never "
        "calls the routine leaves the display at the first line of the copy (the update itself "
        "is the same)"},
       {"copy reports progress", "copy progress first", "copy progress last",
        "copy progress reasons", "copy progress count", "copy empty progress count"}},

      {{FactKind::kPlatform, "a cancelled copy",
        "refuses a copy whose cancel flag is already set with 1235 (the request was aborted)",
        "none: the shell passes no cancel flag"},
       {"copy cancelled"}},

      {{FactKind::kPlatform, "moves and deletions",
        "moves files and folders as MoveFile does (never onto an existing file or folder, 183; "
        "a missing source 2; into a missing folder 3) and deletes files as DeleteFile does (a "
        "missing file 2, a missing folder 3, a folder 5)",
        "the application update moves \"\\NAND\\apps\" aside as its backup and back for a "
        "rollback, and the boot moves the update's application data to its removal name before "
        "deleting the folder: a move or deletion that behaves otherwise changes whether a backup "
        "stands and what is left on the flash disk"},
       {"move file", "move onto existing file", "move missing", "move folder",
        "move folder onto existing folder", "move into missing folder", "delete after normal",
        "delete missing", "delete in missing folder", "delete folder"}},

      {{FactKind::kPlatform, "a folder moved into itself",
        "refuses to move a folder into its own subfolder with 5",
        "none: the shell never moves a folder into itself"},
       {"move folder into itself"}},

      {{FactKind::kPlatform, "read-only files",
        "refuses to open a read-only file for writing and to delete it, with 5 (also when the "
        "host runs as root), and moves it as any file",
        "the shell resets the attribute of a read-only target before it replaces or deletes it; "
        "a device that refused otherwise would fail the copy or the removal of such a file"},
       {"open read-only file for writing", "delete read-only", "move read-only"}},

      {{FactKind::kPlatform, "sharing",
        "fails an open without sharing with 32 while the file is open elsewhere, and any open, "
        "deletion, move or copy while a handle that shares nothing holds it",
        "a file another program holds open (the running application's, an identity file) "
        "cannot be replaced, moved or deleted: the shell's steps on such a file fail on the "
        "device exactly where they fail in the simulation only when these rules agree"},
       {"open while held unshared", "delete while held unshared", "move while held unshared",
        "copy while held unshared", "open unshared while held shared-read",
        "open shared-read while held shared-read", "copy while held shared-read"}},

      {{FactKind::kPlatform, "handles",
        "refuses every call on a closed or invalid handle with 6 (and reports the use as a "
        "violation of the device's rules)",
        "none: the core holds every handle in an owning wrapper that closes it once and never "
        "passes an invalid one on"},
       {"close twice", "read invalid handle", "find next invalid handle", "ioctl invalid handle"}},

      {{FactKind::kPlatform, "closing the invalid-handle value",
        "refuses to close the invalid-handle value with 6",
        "none: the core never closes it (the owning wrappers skip it); desktop Windows takes it "
        "for the process's own pseudo-handle and succeeds"},
       {"close invalid"}},

      {{FactKind::kPlatform, "the storage manager's answer",
        "opens the store \"DSK1:\" when device.toml has the storage manager present; an absent "
        "one fails with 2",
        "the BINFS check is left out when the store does not open, whatever the number, and the "
        "number shows nowhere"},
       {"open store"}},

      {{FactKind::kPlatform, "starting programs",
        "starts any file that exists (and is not listed as failing in device.toml), runs "
        "nothing, and fails with 2 for a missing one",
        "a package whose ZunTask.exe is no program boots differently: the device refuses to "
        "start it (193), so the shell reports the application as not started and powers the "
        "peripheral device 9 again, where the simulation reports it started"},
       {"start missing program", "start non-program"}},

      {{FactKind::kPlatform, "8-bit text",
        "converts 8-bit text with code page 1252, the ANSI code page of the device's Western "
        "builds (0x80 is U+20AC), and reports the units a conversion needs",
        "the shell converts the OS image trailer's fields and writes the BINFS log's text; only "
        "bytes from 0x80 on read differently, and the tags it compares are ASCII"},
       {"mbtowc abc", "mbtowc no room", "mbtowc high bytes", "mbtowc size query"}},

      {{FactKind::kPlatform, "heap and clock",
        "gives a block for 0 bytes; tells the configured start time plus the time elapsed",
        "none for the heap (the shell never asks for 0 bytes); the clock gives only the times in "
        "the trace, which `qelmtool compare` leaves out, and the BINFS log's date"},
       {"heap alloc 0", "local time plausible"}},

      {{FactKind::kDeviceState, "the drivers",
        "opens a driver when device.toml has it present ([nand], [power], [peripheral], "
        "[braille])",
        "the shell skips what needs a driver that does not open: without \"DSK1:\" the OS "
        "update and the identity check, without \"PWR1:\" the update mode, the reboot and the "
        "boot key, without \"QKP1:\" the power-up, without \"BRL1:\" the progress display"},
       {"open driver DSK1:", "open driver PWR1:", "open driver QKP1:", "open driver BRL1:"}},

      {{FactKind::kDeviceState, "the flash",
        "answers from device.toml ([nand] blocks, bad_blocks, eboot_update) and from the spare "
        "records in nand.img (reserved and read-only blocks, the TOC in block 5)",
        "the writers skip bad blocks and need enough good ones, the OS update writes a "
        "bootloader only when the driver allows it, and the identity check and the OS update "
        "start from the TOC: a device folder whose flash differs boots differently"},
       {"flash eboot update", "flash blocks", "flash bad blocks", "flash reserved blocks",
        "flash read-only blocks", "flash status past the end", "flash TOC"}},

      {{FactKind::kPlatform, "the step loader's spare records",
        "gives back every page's spare record as it was written: on a fresh device erased "
        "(FF), after a bootloader update the erased records the shell writes to block 0",
        "the bootloader writer reads every block back after writing it and compares the data "
        "of all five and the records of blocks 1 to 4, not block 0's: a driver that keeps "
        "values of its own in the step loader's spare area shows them here, and one that does "
        "the same in other blocks would make every bootloader write fail its read-back"},
       {"flash step loader spare"}},

      {{FactKind::kDeviceState, "the boot key",
        "answers the boot key status from device.toml ([power] boot_key_status)",
        "0x10 makes the shell start the function-test program instead of the main application"},
       {"power boot key status"}},

      {{FactKind::kDeviceState, "the partition",
        "answers the first partition from device.toml ([storage] partitions)",
        "the BINFS check compares that partition's size and leaves \\flashdisk\\BINFS_CHECK.log "
        "when it is not the expected one"},
       {"partition"}},
  };
  // The caller gets the table itself and not a copy. This matters beyond speed: the lookup passes
  // on references to notes inside this vector, and with a return by value they would dangle as
  // soon as the loop over the temporary ended. As the vector is const, no later insertion can move
  // the notes either.
  return groups;
}

}  // namespace

// Finds the note by a plain linear search and returns a reference that stays good until the
// program's static objects are destroyed, so a caller may keep it without copying. For example
// "mkdir existing" is the second key of the group on folder creation and removal, so that group's
// note comes back, the same object as for "rmdir empty". Every key gets an answer, an empty or
// misspelt one included, and there is no error to check for.
const FactNote& NoteFor(const std::string& key) {
  // Goes through the groups in table order and leaves at the first hit. "close invalid", for
  // instance, is compared with the four keys of the group on handles, matches none of them, and is
  // found in the next group, which holds it alone. That group is separate because its text for the
  // shell differs, so merging the two would give one of them the wrong explanation.
  for (const Group& g : Groups()) {
    // The comparison is by content, over the whole key and with regard to case; it is neither a
    // prefix nor a wildcard match. So "copy" finds the group on file copy and not the one on copy
    // progress, "copy progress relay" finds the probe's own group, and the star in "list *" is
    // just a character, which keeps it apart from "list *.*". A key renamed in the probe has to be
    // renamed here with the same spelling, or it drops to the general note.
    for (const char* k : g.keys)
      if (key == k) return g.note;
  }
  // Serves all keys that no group lists, and is static because a reference to it leaves the
  // function. It counts as a way of the platform, not as device state or as not compared, so a
  // fact that is new to the table is not classed as one to be ignored. The text says openly that
  // the effect is not known instead of claiming there is none. It does not name the key, so
  // whoever shows the note has to show the key beside it.
  static const FactNote unknown{
      FactKind::kPlatform, "a fact without a note",
      "answers as its model of the platform does (docs/simulated-device.md)",
      "not known: look at the shell's calls of this kind to see whether one of them takes "
      "another branch, and boot the device with `qelmtool compare` to see whether it does"};
  // Reached only after every key of every group has been compared. The result looks like any other
  // note, so a caller can tell a miss only by the topic, "a fact without a note". "Mkdir new" with
  // a capital M would end here, for example, although "mkdir new" has a group. To give a fact a
  // note of its own, add its key to a fitting group or add a new group; this function needs no
  // change.
  return unknown;
}

}  // namespace qelm::tool
