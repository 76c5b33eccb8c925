#!/usr/bin/env python3
"""Checks the update archive before it is embedded, and copies it to CHECKED_ZIP only when it
passes, so that the updater can never carry an archive that failed:
  - no archive comment, no encrypted entry, every method one the decompression engine accepts
    (stored, shrunk, reduced 1-4, imploded, deflated);
  - every name passes the rules the updater applies (names as Windows takes them): no absolute
    path, drive or ".." part, no control character, none of < > " | ? * :, no device name
    (CON, PRN, AUX, NUL, COM0-9, LPT0-9, also with an extension), no part ending in a dot or a
    space or made of dots only, no two names for one file (case-insensitive), non-ASCII names
    flagged UTF-8 (bit 11); and no name the updater keeps for itself (RESERVED_TOP_NAMES);
  - every entry extracts correctly with the project's own archive tool (`kzip test`).
Without a kzip (only while it is not part of the tree yet) the entries' CRC-32 values are
checked here instead, and the build says so.

usage: check_payload.py ZIP CHECKED_ZIP [KZIP]
"""
import shutil
import subprocess
import sys
import zipfile

ACCEPTED_METHODS = {0: "stored", 1: "shrunk", 2: "reduced-1", 3: "reduced-2", 4: "reduced-3",
                    5: "reduced-4", 6: "imploded", 8: "deflated"}

# Names the updater uses for its own work at the top of an installation folder: the archive it
# writes out, the old executable set aside, and the work folder of the install sequence (see
# app/InstallNames.h). An entry whose first path part is one of them (any case) is refused.
# Extend this list when the install sequence takes another name.
RESERVED_TOP_NAMES = ["Setup.dat", "Korvalinth.exe.old", "~KorvUpd"]

DEVICE_NAMES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"} | {
    f"{kind}{digit}" for kind in ("COM", "LPT") for digit in "0123456789\u00b9\u00b2\u00b3"}
RESERVED_CHARACTERS = set('<>"|?*:')


def is_control(ch):
    return ord(ch) < 0x20 or 0x7F <= ord(ch) <= 0x9F


def part_problem(part):
    if part == "..":
        return "a '..' part"
    if any(is_control(ch) for ch in part):
        return "a control character"
    if any(ch in RESERVED_CHARACTERS for ch in part):
        return 'a character Windows reserves (< > " | ? * :)'
    stem = part.split(".", 1)[0].rstrip(" ").upper()
    if stem in DEVICE_NAMES:
        return f"the device name {stem}"
    if part.endswith(".") or part.endswith(" "):
        return "a part ending in a dot or a space, or made of dots"
    return None


def name_problems(info):
    """What is wrong with one entry's name (decoded as the updater decodes it)."""
    name = info.filename.replace("\\", "/")
    problems = []
    if not name.isascii() and not info.flag_bits & 0x800:
        problems.append("a non-ASCII name not flagged UTF-8 (bit 11)")
    if name.startswith("/") or ":" in name.split("/", 1)[0]:
        problems.append("an absolute path or a drive")
    parts = name.rstrip("/").split("/")
    for part in parts:
        problem = part_problem(part)
        if problem:
            problems.append(problem)
            break
    if parts[0].upper() in (reserved.upper() for reserved in RESERVED_TOP_NAMES):
        problems.append(f"{parts[0]} is a name the updater keeps for itself")
    return problems


def format_problems(path):
    problems = []
    with zipfile.ZipFile(path) as archive:
        if archive.comment:
            problems.append("the archive has a comment")
        seen = {}
        for info in archive.infolist():
            for problem in name_problems(info):
                problems.append(f"{info.filename!r}: {problem}")
            key = info.filename.replace("\\", "/").rstrip("/").upper()
            if key in seen and not (info.is_dir() and seen[key].is_dir()):
                problems.append(f"{info.filename!r}: the same file as {seen[key].filename!r} "
                                "on Windows")
            seen.setdefault(key, info)
            if info.compress_type not in ACCEPTED_METHODS:
                problems.append(f"{info.filename}: method {info.compress_type} is not accepted")
            if info.flag_bits & 1:
                problems.append(f"{info.filename}: encrypted")
    return problems


def kzip_test(kzip, path):
    result = subprocess.run([kzip, "test", path], capture_output=True, text=True)
    output = (result.stdout + result.stderr).strip()
    return result.returncode == 0, output


def crc_test(path):
    with zipfile.ZipFile(path) as archive:
        bad = archive.testzip()
    return bad is None, f"first bad entry: {bad}" if bad else "all entries good (CRC-32)"


def main(argv):
    if len(argv) not in (3, 4):
        sys.exit(__doc__)
    path, checked = argv[1], argv[2]
    kzip = argv[3] if len(argv) == 4 and argv[3] else None
    try:
        problems = format_problems(path)
    except zipfile.BadZipFile as e:
        problems = [f"not a readable ZIP archive ({e})"]
    if problems:
        sys.exit(f"update archive {path} refused:\n  " + "\n  ".join(problems))
    if kzip:
        ok, output = kzip_test(kzip, path)
        tool = "kzip test"
    else:
        print("note: no kzip in this build; checking CRC-32 values with Python instead")
        ok, output = crc_test(path)
        tool = "CRC check"
    if not ok:
        sys.exit(f"update archive {path} refused by {tool}:\n{output}")
    shutil.copyfile(path, checked)
    print(f"update archive checked ({tool}): {path}")


if __name__ == "__main__":
    main(sys.argv)
