#!/usr/bin/env python3
"""Reads the application manifest (resource type 24, RT_MANIFEST) out of a built executable's
resource section and checks the execution level it requests.
  manifest_level.py EXE LEVEL      exit 0 when the manifest asks for LEVEL with uiAccess false"""
import re
import struct
import sys

RT_MANIFEST = 24


def resource_bytes(image, type_id):
    """The data of the first resource of numeric type `type_id` (first name, first language)."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        sys.exit("not a PE file")
    sections, optional_size = struct.unpack_from("<H", image, pe + 6)[0], struct.unpack_from("<H", image, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva = struct.unpack_from("<I", image, directories + 2 * 8)[0]
    table = optional + optional_size

    def offset(rva):
        for i in range(sections):
            size, address, _, raw = struct.unpack_from("<IIII", image, table + i * 40 + 8)
            if address <= rva < address + max(size, 1):
                return raw + rva - address
        sys.exit("address %#x outside every section" % rva)

    base = offset(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", image, base + directory + 12)
        for i in range(named + numbered):
            yield struct.unpack_from("<II", image, base + directory + 16 + i * 8)

    for name, target in entries(0):
        if name == type_id:
            level = target & 0x7FFFFFFF
            for _, second in entries(level):
                for _, leaf in entries(second & 0x7FFFFFFF):
                    rva, size = struct.unpack_from("<II", image, base + leaf)
                    return image[offset(rva):offset(rva) + size]
    sys.exit("no resource of type %d" % type_id)


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    manifest = resource_bytes(open(argv[1], "rb").read(), RT_MANIFEST).decode("utf-8")
    found = re.findall(r'<requestedExecutionLevel\s+level="([^"]*)"\s+uiAccess="([^"]*)"', manifest)
    print("requested execution levels: %r" % found)
    return 0 if found == [(argv[2], "false")] else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
