#!/usr/bin/env python3
"""Writes the text of a release's release.txt to stdout: the updater's version, the executable's
size and SHA-256, whether and by whom it is signed, and the files of the update archive it
carries (size, CRC-32, name). Version and archive are read out of the executable's own
resources, so the text describes what ships; the archive must be the one the build checked.

usage: release_info.py EXE CHECKED_ZIP SIGNED_BY   (SIGNED_BY empty: not signed)
"""
import hashlib
import io
import os
import struct
import sys
import zipfile

RT_VERSION = 16


def sections(image):
    """(virtual address, virtual size, file offset) of every section of a PE image."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        sys.exit("release_info: not a PE executable")
    count, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    table = pe + 24 + optional_size
    for i in range(count):
        vsize, vaddr, _, raw = struct.unpack_from("<IIII", image, table + 40 * i + 8)
        yield vaddr, vsize, raw


def resource_root(image):
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    magic = struct.unpack_from("<H", image, pe + 24)[0]
    directories = pe + 24 + (112 if magic == 0x20B else 96)
    rva = struct.unpack_from("<I", image, directories + 2 * 8)[0]  # entry 2: resources
    for vaddr, vsize, raw in sections(image):
        if vaddr <= rva < vaddr + vsize:
            return raw + rva - vaddr, vaddr - raw
    sys.exit("release_info: the executable has no resources")


def resource(image, kind, ident):
    """Bytes of the first language of resource (kind, ident); kind/ident: int or name."""
    root, rva_to_file = resource_root(image)

    def entries(offset):
        named, numbered = struct.unpack_from("<12xHH", image, root + offset)
        for i in range(named + numbered):
            key, target = struct.unpack_from("<II", image, root + offset + 16 + 8 * i)
            if key & 0x80000000:
                at = root + (key & 0x7FFFFFFF)
                length = struct.unpack_from("<H", image, at)[0]
                key = image[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield key, target

    def child(offset, key):
        for k, target in entries(offset):
            if key is None or k == key:
                return target
        sys.exit("release_info: resource %r %r not found in the executable" % (kind, ident))

    level = child(child(0, kind) & 0x7FFFFFFF, ident) & 0x7FFFFFFF
    leaf = child(level, None)
    rva, size = struct.unpack_from("<II", image, root + leaf)
    return bytes(image[rva - rva_to_file:rva - rva_to_file + size])


def file_version(image):
    block = resource(image, RT_VERSION, 1)
    at = block.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        sys.exit("release_info: the version resource has no fixed file information")
    ms, ls = struct.unpack_from("<II", block, at + 8)
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    exe, checked, signed_by = argv[1:]
    with open(exe, "rb") as f:
        image = f.read()
    archive = resource(image, "ZIP", 1)
    with open(checked, "rb") as f:
        if f.read() != archive:
            sys.exit("release_info: %s does not carry the checked archive %s" % (exe, checked))
    lines = ["Korvalinth Update %s" % file_version(image),
             "executable: %s, %d bytes, SHA-256 %s" % (
                 os.path.basename(exe), len(image), hashlib.sha256(image).hexdigest()),
             "signed: " + ("yes, by " + signed_by if signed_by else "no"),
             ""]
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        infos = z.infolist()
        lines.append("update archive: %d files, %d bytes packed from %d" % (
            len(infos), sum(i.compress_size for i in infos), sum(i.file_size for i in infos)))
        lines.append("%12s  %-8s  %s" % ("size", "CRC-32", "name"))
        lines += ["%12d  %08x  %s" % (i.file_size, i.CRC, i.filename) for i in infos]
    print("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv)
