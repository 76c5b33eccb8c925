#!/usr/bin/env python3
"""Makes damaged copies of a built updater for the end-to-end tests, past the build's own
archive check: the embedded update archive is found inside the executable and changed in
place, so the program's layout stays as the linker made it.

usage:
  tamper_updater.py IN_EXE OUT_EXE corrupt-entry NAME   damage the data of entry NAME (its
                                                         CRC-32 no longer matches)
  tamper_updater.py IN_EXE OUT_EXE break-archive         damage the archive's end record, so it
                                                         is no longer read as a ZIP archive
  tamper_updater.py IN_EXE OUT_EXE drop-archive          rename the resource type "ZIP", so the
                                                         program carries no archive resource
"""
import struct
import sys

LOCAL_HEADER = b"PK\x03\x04"


def find_entry_data(image, name):
    """Offset and size of the compressed data of entry `name` in the embedded archive."""
    wanted = name.encode("cp437")
    at = image.find(LOCAL_HEADER)
    while at >= 0:
        (_, _, _, _, _, _, csize, _, nlen, xlen) = struct.unpack_from("<HHHHHIIIHH", image, at + 4)
        if image[at + 30:at + 30 + nlen] == wanted:
            return at + 30 + nlen + xlen, csize
        at = image.find(LOCAL_HEADER, at + 4)
    sys.exit(f"entry {name} not found in the embedded archive")


def corrupt_entry(image, name):
    start, size = find_entry_data(image, name)
    if size == 0:
        sys.exit(f"entry {name} has no data to damage")
    # Flip a run of bytes in the middle of the data: the stream then decodes to other bytes
    # (or not at all), which the CRC-32 check catches.
    first = start + size // 3
    for i in range(first, min(first + 16, start + size)):
        image[i] ^= 0xA5


def break_archive(image):
    # The resources come last in the image, so the last end record is the embedded archive's.
    at = image.rfind(b"PK\x05\x06")
    if at < 0:
        sys.exit("no archive end record found")
    image[at:at + 4] = b"XX\x05\x06"


def drop_archive(image):
    # Resource type names are counted UTF-16 strings in the resource directory.
    name = struct.pack("<H", 3) + "ZIP".encode("utf-16-le")
    at = image.find(name)
    if at < 0 or image.find(name, at + 1) >= 0:
        sys.exit("resource type ZIP not found exactly once")
    image[at + 2:at + 8] = "ZIQ".encode("utf-16-le")


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    with open(argv[1], "rb") as f:
        image = bytearray(f.read())
    mode = argv[3]
    if mode == "corrupt-entry" and len(argv) == 5:
        corrupt_entry(image, argv[4])
    elif mode == "break-archive" and len(argv) == 4:
        break_archive(image)
    elif mode == "drop-archive" and len(argv) == 4:
        drop_archive(image)
    else:
        sys.exit(__doc__)
    with open(argv[2], "wb") as f:
        f.write(image)


if __name__ == "__main__":
    main(sys.argv)
