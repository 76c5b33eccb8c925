#!/usr/bin/env python3
"""Checks the update archive before it is embedded, and copies it to CHECKED_ZIP only when it
passes, so that the updater can never carry an archive that failed:
  - no archive comment, no encrypted entry, every method one the decompression engine accepts
    (stored, shrunk, reduced 1-4, imploded, deflated);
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


def format_problems(path):
    problems = []
    with zipfile.ZipFile(path) as archive:
        if archive.comment:
            problems.append("the archive has a comment")
        for info in archive.infolist():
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
