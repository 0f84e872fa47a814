#!/usr/bin/env python3
"""Boot scenarios of the device binary under wine, compared with the simulated device.

The Windows programs are built as the device check builds them (CMake preset device-check: the
device code at C++03, 32-bit), and run under 32-bit wine. Each scenario prepares the same files
twice: on C:\\ of a wine prefix, where qelmshell.exe runs over the real Win32 API (with no
drivers: wine has none of the device's), and in a device folder of the simulation with every
driver absent, where the host qelmshell runs. The scenario's own expectations are checked on
both runs; then the trace lines, the cues played and programs started (from wine's own trace of
PlaySoundW and CreateProcessW) and the final trees of "\\flashdisk", "\\NAND" and "\\windows" of
the two runs are compared. The platform probe (src/probe: qelmprobe.exe, and its simulated side)
runs on both sides as well.

The run fails on a failed expectation on either side, on a violation the simulation reports, on
any difference that is not one of KNOWN_DIFFERENCES below (each is explained there and in
docs/device-build.md), and on a known difference that no longer occurs (the list is then out of
date and the entry must go).

Exit codes: 0 passed, 1 failed, 77 skipped (wine or the cross compiler cannot be installed).
"""

import argparse
import difflib
import hashlib
import json
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import wave

SKIP = 77

# What may differ between the simulation and wine, and why. Keys: ("probe", observation) or
# ("trace" | "tree", scenario [+ " " + path]). Each entry says on which side the real platform
# is; docs/device-build.md lists them too.
WINE_PROGRESS = ("wine: wine's CopyFileExW never calls the progress routine; desktop Windows and "
                 "Windows CE do, as the simulation does, so under wine the braille percentage "
                 "never moves (the relay itself is checked by the Windows probe)")
WINE_ARCHIVE = ("wine: wine always adds the archive bit (0x20) to a file's attributes; Windows "
                "reports exactly the attributes set (0x01), as the simulation does")
KNOWN_DIFFERENCES = {
    ("probe", "copy reports progress"): WINE_PROGRESS,
    ("probe", "copy progress first"): WINE_PROGRESS,
    ("probe", "copy progress last"): WINE_PROGRESS,
    ("probe", "copy progress reasons"): WINE_PROGRESS,
    ("probe", "copy progress count"): WINE_PROGRESS,
    ("probe", "copy empty progress count"): WINE_PROGRESS,
    ("probe", "attributes read-only"): WINE_ARCHIVE,
    ("probe", "copy keeps read-only"): WINE_ARCHIVE,
    ("probe", "copy cancelled"): "wine: wine ignores a cancel flag that is already set; Windows "
    "refuses the copy with 1235 as the simulation does (the shell never passes a cancel flag)",
    ("probe", "open name too long"): "wine: a path past 260 code units fails with 2 under wine; "
    "Windows reports 206 (ERROR_FILENAME_EXCED_RANGE) as the simulation does. The shell's path "
    "buffer refuses such paths before any call",
    ("probe", "mkdir name too long"): "wine: as 'open name too long'",
    ("probe", "move folder into itself"): "unverified: wine says 87, the simulation 5; the shell "
    "never moves a folder into itself",
    ("probe", "close invalid"): "platform: on desktop Windows the invalid-handle value is the "
    "current process's pseudo-handle, so closing it succeeds; the simulation refuses it with 6. "
    "The core never closes an invalid handle (the owning wrappers skip it)",
    ("probe", "open store"): "by design: desktop Windows has no storage manager, so the backend "
    "fails with 50 (ERROR_NOT_SUPPORTED); the simulation's absent store fails with 2",
    ("probe", "start non-program"): "simulation: the platform refuses to start a file that is not "
    "a program (193, ERROR_BAD_EXE_FORMAT); the simulation starts any existing file, so a "
    "package with a broken ZunTask.exe boots differently there",
    ("probe", "violation"): "by design: the probe closes one handle twice on purpose; the "
    "simulation reports it as a violation",
}


def log(msg):
    print(msg, flush=True)


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def run_wine(cmd, merge=True, **kw):
    """Like run, but through files: wine's background processes (services, explorer) inherit the
    output and would hold a pipe open for as long as the wine server lives. With merge False the
    result holds standard output only."""
    with tempfile.TemporaryFile(mode="w+", encoding="utf-8", errors="replace") as out, \
            tempfile.TemporaryFile(mode="w+", encoding="utf-8", errors="replace") as err:
        r = subprocess.run(cmd, stdout=out, stderr=out if merge else err, stdin=subprocess.DEVNULL, **kw)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(cmd, r.returncode, out.read(), err.read())


# ---------------------------------------------------------------------------------------------
# Tools


# The 32-bit wine loader and the server it talks to (Debian's wine32:i386 and wine packages).
WINE32 = "/usr/lib/wine/wine"
WINESERVER = "/usr/lib/wine/wineserver"
CROSS_COMPILER = "i686-w64-mingw32-g++"
PACKAGES = ["g++-mingw-w64-i686", "wine", "wine32:i386"]


def find_wine():
    wine = WINE32 if os.access(WINE32, os.X_OK) else None
    server = WINESERVER if os.access(WINESERVER, os.X_OK) else None
    return wine, server


def install_command():
    return ("dpkg --add-architecture i386 && apt-get update && "
            "apt-get install -y --no-install-recommends " + " ".join(PACKAGES))


def ensure_packages():
    """Installs the 32-bit cross compiler and 32-bit wine when missing and possible; returns a
    reason to skip."""
    def missing():
        wine, server = find_wine()
        return not (shutil.which(CROSS_COMPILER) and wine and server)

    if not missing():
        return None
    if os.geteuid() != 0 or not shutil.which("apt-get"):
        return ("32-bit wine (wine32:i386) or the 32-bit cross compiler (g++-mingw-w64-i686) is "
                "not installed, and it cannot be installed here (not root or no apt-get); as root "
                "run: " + install_command())
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    log("installing " + " ".join(PACKAGES) + " ...")
    foreign = run(["dpkg", "--print-foreign-architectures"]).stdout.split()
    if "i386" not in foreign and run(["dpkg", "--add-architecture", "i386"]).returncode != 0:
        return "dpkg could not add the i386 architecture; run: " + install_command()
    cmd = ["apt-get", "install", "-y", "--no-install-recommends"] + PACKAGES
    run(["apt-get", "update"], env=env)
    r = run(cmd, env=env)
    if r.returncode != 0:
        return "apt-get could not install the packages:\n" + r.stdout[-2000:]
    return "the packages were installed but wine or the compiler is still missing" if missing() else None


def is_pe32(path):
    """True for a 32-bit (PE32, i386) Windows program."""
    with open(path, "rb") as f:
        head = f.read(4096)
    if head[:2] != b"MZ" or len(head) < 64:
        return False
    pe = struct.unpack_from("<I", head, 0x3C)[0]
    if pe + 26 > len(head) or head[pe:pe + 4] != b"PE\0\0":
        return False
    machine = struct.unpack_from("<H", head, pe + 4)[0]
    magic = struct.unpack_from("<H", head, pe + 24)[0]
    return machine == 0x14C and magic == 0x10B


def cross_build(source, build_dir):
    """The device check's build (preset device-check) in build_dir, with the helper programs."""
    exes = ["qelmshell.exe", "qelmshell_faults.exe", "qelm_stub_app.exe", "qelmprobe.exe"]
    cache = os.path.join(build_dir, "CMakeCache.txt")
    if os.path.exists(cache) and "QELM_DEVICE_CHECK:BOOL=ON" not in open(cache).read():
        # A folder left by a build of another kind: the device check starts afresh.
        shutil.rmtree(build_dir)
    if not os.path.exists(cache):
        r = run(["cmake", "-S", source, "--preset", "device-check", "-B", build_dir], cwd=source)
        if r.returncode != 0:
            raise SystemExit("cross configure failed:\n" + r.stdout)
    r = run(["cmake", "--build", build_dir, "--parallel", "4", "--target", "qelmshell_win32",
             "qelm_wince_check", "qelmshell_faults", "qelm_stub_app", "qelmprobe_win32"])
    if r.returncode != 0:
        raise SystemExit("cross build failed:\n" + r.stdout[-6000:])
    paths = {e: os.path.join(build_dir, e) for e in exes}
    for e, path in paths.items():
        if not is_pe32(path):
            raise SystemExit("%s is not a 32-bit (PE32) Windows program" % path)
    return paths


def signed_build(build_dir, qelmtool):
    """qelmshell_signed.exe, built with a key pair made now: the secret key is a throwaway of this
    run, in the build folder only. Returns (path, signer), or (None, reason) when it cannot be."""
    folder = os.path.join(build_dir, "wine-signing")
    os.makedirs(folder, exist_ok=True)
    for ext in (".pub", ".sec"):
        if os.path.exists(os.path.join(folder, "update" + ext)):
            os.unlink(os.path.join(folder, "update" + ext))
    r = run([qelmtool, "keygen", os.path.join(folder, "update")])
    if r.returncode != 0:
        discard_secret_key(folder)
        return None, "qelmtool keygen failed: " + r.stdout
    try:
        r = run(["cmake", "--build", build_dir, "--parallel", "4", "--target", "qelmshell_signed_win32"])
        if r.returncode != 0:
            raise SystemExit("cross build of qelmshell_signed.exe failed:\n" + r.stdout[-6000:])
        path = os.path.join(build_dir, "qelmshell_signed.exe")
        if not is_pe32(path):
            raise SystemExit("%s is not a 32-bit (PE32) Windows program" % path)
        return path, Signer(qelmtool, folder)
    except BaseException:
        # The run stops here, and nothing after it would remove the key.
        discard_secret_key(folder)
        raise


def discard_secret_key(folder):
    """The secret key goes with the run that made it."""
    name = os.path.join(folder, "update.sec")
    if os.path.exists(name):
        os.unlink(name)


def host_build(host_dir):
    """The host programs; built only when missing, since other tests may be running ninja in
    the same folder."""
    tools = {n: os.path.join(host_dir, n) for n in ("qelmshell", "qelmtool")}
    tools["probe"] = os.path.join(host_dir, "qelm_platform_probe_sim")
    if not all(os.path.exists(p) for p in tools.values()):
        r = run(["cmake", "--build", host_dir, "--target", "qelmshell", "qelmtool", "qelm_platform_probe_sim"])
        if r.returncode != 0:
            return None, "the host programs did not build:\n" + r.stdout[-3000:]
    return tools, None


# ---------------------------------------------------------------------------------------------
# Scenario content


def wav_bytes():
    path = tempfile.mktemp(suffix=".wav")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"\0\0" * 80)
    data = open(path, "rb").read()
    os.unlink(path)
    return data


def pattern(n, seed):
    out = bytearray(n)
    x = seed
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = x >> 24
    return bytes(out)


class Scenario:
    def __init__(self, name, files, readonly=(), dirs=(), faults=(), expect=None, exe="qelmshell.exe",
                 keys=()):
        self.name = name
        self.files = files          # device path -> bytes
        self.readonly = readonly    # device paths made read-only
        self.dirs = dirs            # device folders created (empty)
        self.faults = faults        # (op, device path, nth)
        self.expect = expect        # function(result) -> list of failures
        self.exe = exe if not faults else "qelmshell_faults.exe"
        self.keys = keys            # update keys (public key lines) the device build trusts


def base_files(stub):
    cue = wav_bytes()
    files = {"\\windows\\" + c + ".wav": cue for c in ("update_start", "success", "updatefail", "reboot", "firmware")}
    files["\\NAND\\apps\\ZunTask.exe"] = stub
    return files


UPD = "\\flashdisk\\TX90R-Update"
APP = UPD + "\\APP_DATA"


def app_package(stub):
    return {
        APP + "\\apps\\ZunTask.exe": stub,
        APP + "\\apps\\data.bin": pattern(200000, 1),
        APP + "\\apps\\sub\\readme.txt": b"new readme\r\n",
        APP + "\\manual\\m1.txt": b"manual one",
        APP + "\\extra.txt": b"extra, new",
    }


def app_device():
    return {
        "\\NAND\\apps\\old.txt": b"old application file",
        "\\NAND\\manual\\old-manual.txt": b"old manual",
        "\\NAND\\sound\\keep.wav": b"not touched",
        "\\NAND\\extra.txt": b"extra, old and read-only",
    }


def has(lines, text):
    return any(line == text for line in lines)


def count(lines, text):
    return sum(1 for line in lines if line == text)


def expect_lines(result, present=(), absent=(), counts=()):
    fails = []
    for t in present:
        if not has(result.trace, t):
            fails.append("trace lacks %r" % t)
    for t in absent:
        if has(result.trace, t):
            fails.append("trace has %r" % t)
    for t, n in counts:
        if count(result.trace, t) != n:
            fails.append("trace has %r %d times, not %d" % (t, count(result.trace, t), n))
    return fails


def expect_events(result, want):
    """The cues and program starts of the boot, in order, as (kind, path, outcome) tuples."""
    return [] if result.events == want else ["events %r, not %r" % (result.events, want)]


def expect_tree(result, want_present=None, want_absent=()):
    fails = []
    for path, content in (want_present or {}).items():
        got = result.tree.get(path)
        if got is None:
            fails.append("%s is missing" % path)
        elif content is not None and got[1] != digest(content):
            fails.append("%s has other content" % path)
    for path in want_absent:
        if path in result.tree:
            fails.append("%s should be gone" % path)
    return fails


class Signer:
    """A throwaway key pair, made by the host qelmtool at run time in the device check's build
    folder, whose public key qelmshell_signed.exe is built with."""

    def __init__(self, qelmtool, folder):
        self.qelmtool = qelmtool
        self.name = os.path.join(folder, "update")
        self.key_line = open(self.name + ".pub").read().split("\n")[1]

    def sign(self, files):
        """SHA256.sig of the update folder that files (device path -> bytes) lay out."""
        d = tempfile.mkdtemp(prefix="qelm-wine-sign-")
        try:
            lay_out(d, Scenario("sign", {p: b for p, b in files.items() if p.startswith(UPD + "\\")}))
            folder = host_path(d, UPD)
            r = run([self.qelmtool, "sign-package", folder, "--key", self.name + ".sec"])
            if r.returncode != 0:
                raise SystemExit("qelmtool sign-package failed: " + r.stdout)
            return open(os.path.join(folder, "SHA256.sig"), "rb").read()
        finally:
            shutil.rmtree(d, ignore_errors=True)

    def discard(self):
        discard_secret_key(os.path.dirname(self.name))


def scenarios(stub, signer=None):
    base = base_files(stub)
    pkg = app_package(stub)
    apps_new = {"NAND/apps/ZunTask.exe": stub, "NAND/apps/data.bin": pkg[APP + "\\apps\\data.bin"],
                "NAND/apps/sub/readme.txt": b"new readme\r\n"}
    # The cues a boot plays and the main application it starts, in order.
    app_start = ("process", "\\NAND\\APPS\\ZunTask.exe", True)
    start_cue = ("sound", "\\windows\\update_start.wav", True)
    success_cue = ("sound", "\\windows\\success.wav", True)
    failure_cue = ("sound", "\\windows\\updatefail.wav", True)

    def no_drivers(r):
        return expect_lines(r, present=[
            "QelmShell Start hh:mm:ss ",
            "******** RemoveDirectory \\flashdisk\\TX90R-Update fail ",
            "[QelmShell]CheckSystemInfo: CreateFile DSK1 fail ",
            "[QELMSHELL] CreateFile PWR fail ",
            "[QelmShell] BootKeyStat 0 ",
            "Run Application hh:mm:ss ",
            "QelmShell End "], absent=["device = 9h, control = 1h"]) + expect_events(r, [app_start])

    def identity_untouched(r):
        return no_drivers(r) + expect_tree(r, {
            "flashdisk/K3_SysInfo/K3MacAddr": b"\x00\x11\x22\x33\x44\x55",
            "NAND/K3_0123456789.sys": b"\x00\x11\x22\x33\x44\x66",
            "flashdisk/BINFS_CHECK.log": "Check BINFS: 2025/ 1/ 1  1: 1 \r\n".encode("utf-16-le")},
            want_absent=[]) + expect_lines(r, absent=["There is New Mac Address File. So update TOC ",
                                                      "[QelmShell]CheckBINFS: BINFS is exist "])

    def app_updated(r):
        return expect_lines(r, present=[
            "QelmShell: apps folder is exist ", "QelmShell: manual folder is exist ",
            "CopyAPPFiles: MoveFile \\NAND\\apps -> \\NAND\\apps_bk ",
            "CopyAPPFiles: gdwAppFolderFlag 0x5 ",
            "CopyAPPFiles: DeleteAllFile \\NAND\\apps_bk ", "OSUPDATE: CopyAPPFiles -- "],
            absent=["CopyAPPFiles: CheckExeFile fail ", "CopyAPPFiles: CopyExeFile fail "]) + expect_tree(
            r, dict(apps_new, **{"NAND/manual/m1.txt": b"manual one", "NAND/sound/keep.wav": b"not touched",
                                 "NAND/extra.txt": b"extra, new"}),
            want_absent=["NAND/apps/old.txt", "NAND/manual/old-manual.txt", "NAND/apps_bk", "flashdisk/TX90R-Update"]
        ) + expect_events(r, [start_cue, success_cue, app_start])

    def app_recopied(r):
        return expect_lines(r, present=[
            "QelmShell: CopyExeFile SetFileAttributes \\NAND\\apps\\data.bin fail ",
            "CopyAPPFiles: CopyExeFile fail ",
            "CheckExeFile: CreateFile fail \\flashdisk\\TX90R-Update\\APP_DATA\\apps\\data.bin ",
            "CopyAPPFiles: DeleteAllFile \\NAND\\apps_bk "],
            counts=[("CopyAPPFiles: CheckExeFile fail ", 1)]) + expect_tree(
            r, apps_new, want_absent=["NAND/apps/old.txt", "NAND/apps_bk", "flashdisk/TX90R-Update"]
        ) + expect_events(r, [start_cue, failure_cue, app_start])  # the first copy failed

    def app_rolled_back(r):
        return expect_lines(r, present=[
            "CheckExeFile: ReadFile \\NAND\\apps\\data.bin fail ",
            "CopyAPPFiles: MoveFile \\NAND\\apps_bk -> \\NAND\\apps "],
            counts=[("CopyAPPFiles: CheckExeFile fail ", 5)],
            absent=["CopyAPPFiles: DeleteAllFile \\NAND\\apps_bk "]) + expect_tree(
            r, {"NAND/apps/old.txt": b"old application file", "NAND/apps/ZunTask.exe": stub,
                "NAND/manual/m1.txt": b"manual one"},
            want_absent=["NAND/apps/data.bin", "NAND/apps_bk", "flashdisk/TX90R-Update"]
        ) + expect_events(r, [start_cue, failure_cue, app_start])

    def folder_removed(r):
        return expect_lines(r, absent=["******** RemoveDirectory \\flashdisk\\TX90R-Update fail ",
                                       "DeleteAllFile: DeleteAllFile fail "]) + expect_tree(
            r, {"flashdisk/keep.txt": b"outside the update folder"}, want_absent=["flashdisk/TX90R-Update"]
        ) + expect_events(r, [app_start])

    refusal = ("[QelmShell] Update package refused: \\flashdisk\\TX90R-Update\\APP_DATA\\manual\\m1.txt "
               "changed ")

    def signed_app_updated(r):
        return app_updated(r) + expect_lines(r, absent=[refusal])

    def tampered_refused(r):
        return expect_lines(r, present=[refusal], absent=["QelmShell: CopyAPPFiles ++ "],
                            counts=[(refusal, 1)]) + expect_tree(
            r, {"NAND/apps/ZunTask.exe": stub, "NAND/apps/old.txt": b"old application file",
                "NAND/manual/old-manual.txt": b"old manual", "NAND/extra.txt": b"extra, old and read-only"},
            want_absent=["NAND/apps/data.bin", "NAND/manual/m1.txt", "flashdisk/TX90R-Update"]
        ) + expect_events(r, [start_cue, failure_cue, app_start])

    def os_update_without_flash(r):
        return expect_lines(r, present=[
            "[QelmShell]UpdateSystemImage: CreateFile DSK1 fail ",
            "*********************[QelmShell]UpdateSystemImage -- 0 "],
            absent=["[QelmShell]UpdateSystemImage: malloc fail ",
                    "******** RemoveDirectory \\flashdisk\\TX90R-Update fail "]) + expect_tree(
            r, {}, want_absent=["flashdisk/TX90R-Update"]) + expect_events(
            r, [start_cue, failure_cue, app_start])

    identity_files = {
        "\\flashdisk\\K3_SysInfo\\K3MacAddr": b"\x00\x11\x22\x33\x44\x55",
        "\\NAND\\K3_0123456789.sys": b"\x00\x11\x22\x33\x44\x66",
        "\\flashdisk\\BINFS_CHECK.log": "Check BINFS: 2025/ 1/ 1  1: 1 \r\n".encode("utf-16-le"),
    }
    app = dict(base)
    app.update(app_device())
    app.update(pkg)
    removal = dict(base)
    removal.update({
        UPD + "\\notes.txt": b"notes",
        UPD + "\\ro.txt": b"read-only",
        UPD + "\\sub\\deep\\x.bin": pattern(70000, 2),
        UPD + "\\sub\\empty.txt": b"",
        "\\flashdisk\\keep.txt": b"outside the update folder",
    })
    signed = []
    if signer:
        good = dict(app, **{UPD + "\\SHA256.sig": signer.sign(app)})
        tampered = dict(good, **{APP + "\\manual\\m1.txt": b"manual one, changed after signing"})
        signed = [
            Scenario("signed-app-update", good, readonly=["\\NAND\\extra.txt"], expect=signed_app_updated,
                     exe="qelmshell_signed.exe", keys=[signer.key_line]),
            Scenario("signed-app-tampered", tampered, readonly=["\\NAND\\extra.txt"],
                     expect=tampered_refused, exe="qelmshell_signed.exe", keys=[signer.key_line]),
        ]
    return signed + [
        Scenario("no-drivers", dict(base), dirs=["\\flashdisk"], expect=no_drivers),
        Scenario("identity-binfs-no-drivers", dict(base, **identity_files), expect=identity_untouched),
        Scenario("app-update", app, readonly=["\\NAND\\extra.txt"], expect=app_updated),
        Scenario("app-recopy", app, faults=[("copy", APP + "\\apps\\data.bin", 1)], expect=app_recopied),
        Scenario("app-rollback", app, faults=[("read", "\\NAND\\apps\\data.bin", n) for n in range(1, 6)],
                 expect=app_rolled_back),
        # The 0x2AE0000-byte RAM image comes from the real heap before the flash driver is
        # found missing.
        Scenario("os-update-no-flash-driver",
                 dict(base, **{UPD + "\\X7nk_20250101.bin": pattern(4096, 3)}),
                 expect=os_update_without_flash),
        Scenario("update-folder-removal", removal, readonly=[UPD + "\\ro.txt"], dirs=[UPD + "\\emptydir"],
                 expect=folder_removed),
    ]


# ---------------------------------------------------------------------------------------------
# Running one side


class Result:
    def __init__(self, trace, tree, events, note=""):
        self.trace = trace    # lines without "\r\n", times replaced by hh:mm:ss
        self.tree = tree      # "flashdisk/a/b" -> (kind, digest, readonly)
        self.events = events  # ("sound", path, file found) and ("process", path, started), in order
        self.note = note


TIME = re.compile(r"\b\d\d:\d\d:\d\d\b")


def normalise_trace(text):
    lines = text.replace("\r\n", "\n").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [TIME.sub("hh:mm:ss", line) for line in lines]


def digest(data):
    return hashlib.sha256(data).hexdigest()[:16]


TOPS = ("flashdisk", "NAND", "windows")


def entry_of(path):
    ro = not (os.stat(path).st_mode & stat.S_IWUSR)
    return ("file", digest(open(path, "rb").read()), ro)


def snapshot(root, tops=TOPS):
    tree = {}
    for top in tops:
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for dirpath, dirnames, filenames in os.walk(base):
            rel = os.path.relpath(dirpath, root).replace(os.sep, "/")
            tree[rel] = ("dir", "", False)
            for f in filenames:
                p = os.path.join(dirpath, f)
                tree[rel + "/" + f] = entry_of(p)
    return tree


def stamps(top):
    """Size and modification time of every file below top, by path relative to top."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for n in dirnames + filenames:
            p = os.path.join(dirpath, n)
            st = os.lstat(p)
            out[os.path.relpath(p, top).replace(os.sep, "/")] = (
                stat.S_ISDIR(st.st_mode), st.st_size, st.st_mtime_ns)
    return out


def windows_tree(drive_c, sc, before):
    """The part of C:\\windows a scenario can be compared by: the files it laid out there and
    whatever the boot added, changed or removed (the rest is wine's own system folder, which the
    simulated device does not have)."""
    top = os.path.join(drive_c, "windows")
    after = stamps(top)
    tree = {"windows": ("dir", "", False)}
    names = {path.strip("\\").split("\\", 1)[1].replace("\\", "/")
             for path in sc.files if path.lower().startswith("\\windows\\")}
    names |= {n for n in set(before) | set(after) if before.get(n) != after.get(n)}
    for n in sorted(names):
        p = os.path.join(top, *n.split("/"))
        if n not in after:
            if n in before:
                tree["windows/" + n] = ("removed", "", False)
        elif os.path.isdir(p):
            tree["windows/" + n] = ("dir", "", False)
        else:
            tree["windows/" + n] = entry_of(p)
    return tree


WINE_TRACE = re.compile(r"^[0-9a-f]+:trace:(\w+):(\w+) (.*)$")


def wine_string(text):
    """The text of one of wine's L"..." debug strings."""
    m = re.match(r'L"((?:[^"\\]|\\.)*)"', text)
    if not m:
        return None
    return re.sub(r"\\(.)", r"\1", m.group(1))


def wine_events(text):
    """The cues and program starts from wine's trace of the winmm and process channels: a
    PlaySoundW call names its file, and the file was found when wine went on to read its RIFF
    chunks; a CreateProcessW call names its image, and the program started when wine reports a
    started process for it."""
    events = []
    for line in text.splitlines():
        m = WINE_TRACE.match(line)
        if not m:
            continue
        channel, function, rest = m.groups()
        if channel == "winmm" and function == "proc_PlaySound":
            if rest.startswith("SoundName="):
                events.append(["sound", wine_string(rest[len("SoundName="):]), False])
            elif rest.startswith("ParentChunk") and events and events[-1][0] == "sound":
                events[-1][2] = True
        elif channel == "process" and function == "CreateProcessInternalW":
            if rest.startswith("app "):
                events.append(["process", wine_string(rest[len("app "):]), False])
            elif rest.startswith("started process") and events and events[-1][0] == "process":
                events[-1][2] = True
    return [tuple(e) for e in events]


def sim_events(path):
    """The same events from the simulation's record of the boot."""
    events = []
    if not os.path.exists(path):
        return events
    for line in open(path, encoding="utf-8"):
        e = json.loads(line)
        if e.get("kind") == "sound":
            events.append(("sound", e["path"], bool(e["exists"])))
        elif e.get("kind") == "process":
            events.append(("process", e["path"], bool(e["ok"])))
    return events


def make_writable(top):
    """Lets a tree with read-only files and folders be removed (links are left alone: the wine
    prefix holds links to the whole file system)."""
    for dirpath, _, filenames in os.walk(top):
        os.chmod(dirpath, 0o755)
        for f in filenames:
            p = os.path.join(dirpath, f)
            if not os.path.islink(p):
                os.chmod(p, 0o644)


def host_path(root, device_path):
    return os.path.join(root, *device_path.strip("\\").split("\\"))


def lay_out(root, sc):
    for d in sc.dirs:
        os.makedirs(host_path(root, d), exist_ok=True)
    for path, data in sc.files.items():
        p = host_path(root, path)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
    for path in sc.readonly:
        p = host_path(root, path)
        os.chmod(p, os.stat(p).st_mode & ~(stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH))


class Wine:
    """One prefix for all the runs of this script. Run as root, wine runs as the unprivileged
    user "nobody": as root it would open read-only files for writing, which Windows refuses."""

    NOBODY = 65534

    def __init__(self, work, exes):
        self.wine, self.server = find_wine()
        self.work = work
        self.demote = os.geteuid() == 0
        # Under /tmp rather than the work folder, whose parents the wine user may not traverse.
        self.root = tempfile.mkdtemp(prefix="qelm-wine-")
        os.chmod(self.root, 0o755)
        self.prefix = os.path.join(self.root, "prefix")
        self.home = os.path.join(self.root, "home")
        for d in (self.prefix, self.home):
            os.makedirs(d)
            self.chown(d)
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEARCH="win32",
                        WINEDLLOVERRIDES="mscoree,mshtml=", HOME=self.home)
        if self.demote:
            self.env.update(USER="nobody", LOGNAME="nobody")
        self.env.pop("DISPLAY", None)
        self.drive_c = os.path.join(self.prefix, "drive_c")
        self.sources = exes
        self.exes = {}
        self.windows_files = []

    def chown(self, path):
        if not self.demote:
            return
        os.chown(path, self.NOBODY, self.NOBODY)
        for dirpath, dirnames, filenames in os.walk(path):
            for n in dirnames + filenames:
                os.chown(os.path.join(dirpath, n), self.NOBODY, self.NOBODY, follow_symlinks=False)

    def _as_user(self):
        os.setgroups([])
        os.setgid(self.NOBODY)
        os.setuid(self.NOBODY)

    def wine_run(self, args, **kw):
        return run_wine(args, env=kw.pop("env", self.env), preexec_fn=self._as_user if self.demote else None,
                        **kw)

    def start(self):
        r = self.wine_run([self.wine, "wineboot", "-i"], cwd=self.home, timeout=300)
        if not os.path.isdir(os.path.join(self.drive_c, "windows")):
            return "wineboot could not create a prefix:\n" + r.stdout[-2000:]
        # No sound device, so that the cues fail at once and quietly; one server for all runs.
        self.wine_run([self.wine, "reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Audio", "/d", "",
                       "/f"], cwd=self.home, timeout=120)
        self.wine_run([self.server, "-p"], cwd=self.home, timeout=60)
        # The programs live in the prefix, where the wine user can surely read them.
        bin_dir = os.path.join(self.drive_c, "qelm-bin")
        os.makedirs(bin_dir, exist_ok=True)
        for name, path in self.sources.items():
            shutil.copy(path, os.path.join(bin_dir, name))
            self.exes[name] = "C:\\qelm-bin\\" + name
        self.chown(bin_dir)
        return None

    def stop(self, keep=False):
        self.wine_run([self.server, "-k"], cwd=self.home, timeout=60)
        self.wine_run([self.server, "-w"], cwd=self.home, timeout=60)
        if keep:
            log("wine prefix kept in " + self.prefix)
            return
        make_writable(self.root)
        shutil.rmtree(self.root, ignore_errors=True)

    def clean(self):
        for top in ("flashdisk", "NAND", "probe"):
            p = os.path.join(self.drive_c, top)
            if os.path.isdir(p):
                make_writable(p)
                shutil.rmtree(p)
        for path in self.windows_files:
            p = host_path(self.drive_c, path)
            if os.path.exists(p):
                os.chmod(p, 0o644)
                os.unlink(p)
        self.windows_files = []

    def lay_out(self, sc):
        lay_out(self.drive_c, sc)
        for top in ("flashdisk", "NAND"):
            if os.path.isdir(os.path.join(self.drive_c, top)):
                self.chown(os.path.join(self.drive_c, top))
        # The files a scenario puts below C:\\windows go when it ends.
        self.windows_files = [p for p in sc.files if p.lower().startswith("\\windows\\")]
        for path in sc.files:
            if path.startswith("\\windows\\"):
                self.chown(host_path(self.drive_c, path))

    def boot(self, sc, out_dir):
        self.clean()
        self.lay_out(sc)
        trace_dir = os.path.join(self.drive_c, "qelm-trace")
        if os.path.isdir(trace_dir):
            shutil.rmtree(trace_dir)
        os.makedirs(trace_dir)
        self.chown(trace_dir)
        trace_file = os.path.join(trace_dir, "trace.log")
        # Wine's own trace of the sound and process calls shows the cues and program starts.
        env = dict(self.env, QELMSHELL_TRACE_FILE="C:\\qelm-trace\\trace.log",
                   WINEDEBUG="-all,trace+winmm,trace+process")
        if sc.faults:
            env["QELM_FAULTS"] = ";".join("%s,%s,%d" % f for f in sc.faults)
        before = stamps(os.path.join(self.drive_c, "windows"))
        # The shell's paths ("\\NAND\\...") resolve against the current drive: it runs from C:.
        r = self.wine_run([self.wine, self.exes[sc.exe]], merge=False, env=env, cwd=self.drive_c,
                          timeout=300)
        text = open(trace_file, encoding="utf-8").read() if os.path.exists(trace_file) else ""
        if text:
            shutil.copy(trace_file, os.path.join(out_dir, "wine-trace.log"))
        if r.returncode != 0:
            text += "<<exit %d: %s>>\n" % (r.returncode, r.stdout.strip())
        open(os.path.join(out_dir, "wine-calls.log"), "w").write(r.stderr)
        tree = snapshot(self.drive_c, tops=("flashdisk", "NAND"))
        tree.update(windows_tree(self.drive_c, sc, before))
        return Result(normalise_trace(text), tree, wine_events(r.stderr))

    def probe(self):
        """qelmprobe.exe, which writes its report on the flash disk, as on a device."""
        self.clean()
        flashdisk = os.path.join(self.drive_c, "flashdisk")
        os.makedirs(flashdisk)
        self.chown(flashdisk)
        r = self.wine_run([self.wine, self.exes["qelmprobe.exe"]], merge=False, cwd=self.drive_c,
                          timeout=300)
        report = os.path.join(flashdisk, "qelmprobe.txt")
        if r.returncode != 0 or not os.path.exists(report):
            raise SystemExit("the Windows probe failed (exit %d):\n%s" % (r.returncode, r.stderr[-2000:]))
        return open(report, encoding="utf-8", errors="replace").read()


SIM_TOML = """[nand]
blocks = 64
present = false

[power]
present = false

[peripheral]
present = false

[braille]
present = false

[storage]
present = false
"""


class Sim:
    def __init__(self, work, tools):
        self.work = work
        self.tools = tools

    def device(self, name, sc=None):
        d = os.path.join(self.work, "sim-" + name)
        if os.path.isdir(d):
            make_writable(d)
            shutil.rmtree(d)
        r = run([self.tools["qelmtool"], "init", d, "--bare", "--blocks", "64"])
        if r.returncode != 0:
            return None, "qelmtool init failed: " + r.stdout
        toml = SIM_TOML
        for op, path, nth in (sc.faults if sc else ()):
            toml += "\n[[fault]]\ntarget = \"fs\"\nop = \"%s\"\narg = '%s'\nnth = %d\naction = \"fail\"\n" % (
                op, path, nth)
        if sc and sc.keys:
            toml += "\n[update]\nkeys = [%s]\n" % ", ".join('"%s"' % k for k in sc.keys)
        with open(os.path.join(d, "device.toml"), "w") as f:
            f.write(toml)
        return d, None

    def boot(self, sc):
        d, err = self.device(sc.name, sc)
        if err:
            return None, err
        fs = os.path.join(d, "fs")
        lay_out(fs, sc)
        r = run([self.tools["qelmshell"], "--device", d, "--quiet"], timeout=300)
        if r.returncode != 0:
            return None, "qelmshell --device exited %d: %s" % (r.returncode, r.stdout.strip()[-2000:])
        trace = open(os.path.join(d, "log", "trace.log"), encoding="utf-8", errors="replace").read()
        violations = []
        ev = os.path.join(d, "log", "events.jsonl")
        if os.path.exists(ev):
            violations = [line for line in open(ev) if json.loads(line).get("kind") == "violation"]
        res = Result(normalise_trace(trace), snapshot(fs), sim_events(ev))
        res.note = "".join(violations)
        return res, None

    def probe(self):
        d, err = self.device("probe")
        if err:
            return None, err
        r = run([self.tools["probe"], d])
        if r.returncode != 0:
            return None, "probe failed: " + r.stdout
        return r.stdout, None


# ---------------------------------------------------------------------------------------------
# Comparison


def compare_trees(a, b):
    """(path, description) for every entry that is not the same in both trees."""
    diffs = []
    for path in sorted(set(a) | set(b)):
        if path not in b:
            diffs.append((path, "only under wine %s" % (a[path][:1],)))
        elif path not in a:
            diffs.append((path, "only in the simulation %s" % (b[path][:1],)))
        elif a[path] != b[path]:
            diffs.append((path, "wine %s, simulation %s" % (a[path], b[path])))
    return diffs


def parse_probe(text):
    out = {}
    for line in text.splitlines():
        if ": " in line:
            k, v = line.split(": ", 1)
            out.setdefault(k, v)
    return out


def probe_compare(qelmtool, report):
    """The facts qelmtool probe-compare tells apart from the simulation for a probe report."""
    r = subprocess.run([qelmtool, "probe-compare", report, "--json"], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True)
    if r.returncode not in (0, 1):
        return None, "exit %d: %s" % (r.returncode, r.stderr.strip())
    return {d["fact"] for d in json.loads(r.stdout)["differences"]}, None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--source", required=True)
    ap.add_argument("--host-build", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--win-build", help="cross build folder (default: WORK/cross)")
    ap.add_argument("--only", help="run only the scenarios whose names contain this")
    ap.add_argument("--keep", action="store_true", help="keep the wine prefix")
    args = ap.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)

    reason = ensure_packages()
    if reason:
        log("SKIP: " + reason)
        return SKIP
    win_build = os.path.abspath(args.win_build or os.path.join(work, "cross"))
    exes = cross_build(os.path.abspath(args.source), win_build)
    tools, sim_problem = host_build(os.path.abspath(args.host_build))
    signer, signing_problem = None, None
    if tools:
        path, signer = signed_build(win_build, tools["qelmtool"])
        if path:
            exes["qelmshell_signed.exe"] = path
        else:
            signing_problem, signer = signer, None
    # Every way out from here, a skip or a stop as well as the end, takes the secret key with it.
    try:
        return compare_runs(args, work, exes, tools, sim_problem, signer, signing_problem)
    finally:
        if signer:
            signer.discard()


def compare_runs(args, work, exes, tools, sim_problem, signer, signing_problem):
    """The scenarios and the probe under wine and in the simulation; the run's exit code."""
    wine = Wine(work, exes)
    problem = wine.start()
    if problem:
        wine.stop()
        log("SKIP: " + problem)
        return SKIP
    sim = Sim(work, tools) if tools else None
    stub = open(exes["qelm_stub_app.exe"], "rb").read()

    failures, differences = [], []
    try:
        for sc in scenarios(stub, signer):
            if args.only and args.only not in sc.name:
                continue
            out = os.path.join(work, sc.name)
            os.makedirs(out, exist_ok=True)
            w = wine.boot(sc, out)
            open(os.path.join(out, "wine-trace.txt"), "w").write("\n".join(w.trace) + "\n")
            for f in sc.expect(w):
                failures.append("%s (wine): %s" % (sc.name, f))
            if not sim:
                continue
            s, err = sim.boot(sc)
            if err:
                sim_problem = err
                sim = None
                continue
            open(os.path.join(out, "sim-trace.txt"), "w").write("\n".join(s.trace) + "\n")
            for f in sc.expect(s):
                failures.append("%s (simulation): %s" % (sc.name, f))
            if s.note:
                failures.append("%s (simulation) reports violations:\n%s" % (sc.name, s.note))
            for line in difflib.unified_diff(w.trace, s.trace, "wine", "simulation", lineterm="", n=1):
                differences.append((("trace", sc.name), line))
            if w.events != s.events:
                differences.append((("events", sc.name),
                                    "wine %r, simulation %r" % (w.events, s.events)))
            for path, d in compare_trees(w.tree, s.tree):
                differences.append((("tree", sc.name + " " + path), d))

        wp = wine.probe()
        open(os.path.join(work, "probe-wine.txt"), "w").write(wp)
        if sim:
            sp, err = sim.probe()
            if err:
                sim_problem = err
            else:
                open(os.path.join(work, "probe-sim.txt"), "w").write(sp)
                pw, ps = parse_probe(wp), parse_probe(sp)
                for k in list(pw) + [k for k in ps if k not in pw]:
                    if pw.get(k) != ps.get(k):
                        differences.append((("probe", k), "wine %r, simulation %r" % (pw.get(k), ps.get(k))))
                # qelmtool probe-compare, given the wine report, must tell exactly these facts.
                found = {k for k in set(pw) | set(ps) if pw.get(k) != ps.get(k)} - {"violation"}
                told, err = probe_compare(tools["qelmtool"], os.path.join(work, "probe-wine.txt"))
                if err:
                    failures.append("qelmtool probe-compare: " + err)
                elif told != found:
                    failures.append("qelmtool probe-compare tells %s, the comparison finds %s" % (
                        sorted(told - found) or "no more", sorted(found - told) or "no more"))
    finally:
        wine.stop(args.keep)

    unexplained = [(k, d) for k, d in differences if k not in KNOWN_DIFFERENCES]
    report = []
    report.append("Differences between the simulation and the real platform (wine):")
    for k, d in differences:
        why = KNOWN_DIFFERENCES.get(k)
        report.append("  [%s %s] %s  -- %s" % (k[0], k[1], d, "UNEXPLAINED" if why is None else
                                                    "known (%s)" % why.split(":", 1)[0]))
    seen = {k for k, _ in differences}
    # With every scenario and the probe run, a known difference that did not occur is one the
    # list should no longer hold.
    stale = [] if args.only or sim_problem or signing_problem else [k for k in KNOWN_DIFFERENCES if k not in seen]
    for k in stale:
        report.append("  [%s %s] known difference no longer occurs  -- STALE" % k)
    text = "\n".join(report) + "\n"
    open(os.path.join(work, "differences.txt"), "w").write(text)
    log(text)

    for f in failures:
        log("FAIL: " + f)
    if unexplained:
        log("FAIL: %d unexplained differences (see above; explain them in KNOWN_DIFFERENCES and "
            "docs/device-build.md, or fix their cause)" % len(unexplained))
    if stale:
        log("FAIL: %d known differences no longer occur (see above; remove them from "
            "KNOWN_DIFFERENCES and docs/device-build.md)" % len(stale))
    if failures or unexplained or stale:
        return 1
    if sim_problem:
        log("SKIP: the wine scenarios passed, but the simulated side could not run: " + sim_problem)
        return SKIP
    if signing_problem:
        log("SKIP: the wine scenarios passed, but the signed ones could not run: " + signing_problem)
        return SKIP
    log("wine scenarios passed; every difference from the simulation is a known one")
    return 0


if __name__ == "__main__":
    sys.exit(main())
