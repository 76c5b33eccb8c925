#!/usr/bin/env python3
"""Packs a payload folder into the update archive: every file under the folder, by its path
relative to the folder ('/' between folder names), deflated, with its modification time, in name
order, and no archive comment. Files only: the updater makes the sub-folders from the names.
Names are written as UTF-8 with flag bit 11 set whenever they hold a non-ASCII character (ASCII
names need no flag), which is how the updater tells them from CP437 names.

usage: pack_payload.py PAYLOAD_DIR OUT_ZIP
"""
import os
import sys
import time
import zipfile

UTF8_NAMES = 0x800  # general purpose flag bit 11


def payload_files(root):
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            yield path, os.path.relpath(path, root).replace(os.sep, "/")


def dos_time(path):
    # ZIP keeps local DOS times from 1980 to 2107 at two-second resolution.
    t = time.localtime(os.stat(path).st_mtime)[:6]
    if t[0] < 1980:
        return (1980, 1, 1, 0, 0, 0)
    if t[0] > 2107:
        return (2107, 12, 31, 23, 59, 58)
    return t


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    root, out = argv[1], argv[2]
    if not os.path.isdir(root):
        sys.exit(f"payload folder not found: {root}")
    entries = list(payload_files(root))
    if not entries:
        sys.exit(f"payload folder is empty: {root}")
    tmp = out + ".part"
    with zipfile.ZipFile(tmp, "w") as archive:
        for path, name in entries:
            info = zipfile.ZipInfo(name, dos_time(path))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            if not name.isascii():
                info.flag_bits |= UTF8_NAMES
            with open(path, "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    with zipfile.ZipFile(tmp) as archive:
        unflagged = [i.filename for i in archive.infolist()
                     if not i.filename.isascii() and not i.flag_bits & UTF8_NAMES]
    if unflagged:
        sys.exit(f"names written without the UTF-8 flag: {unflagged}")
    os.replace(tmp, out)
    print(f"packed {len(entries)} files of {root} into {out}")


if __name__ == "__main__":
    main(sys.argv)
