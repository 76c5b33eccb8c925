"""Writes a VS_VERSIONINFO block whose fixed file information is cut short (4 bytes) and with a
translation list 0x0809/1252: python3 make_no_fixed.py <out.bin>."""
import struct
import sys


def node(key, value=b"", wtype=0, children=b""):
    """One version block node: header, key, padding, value, then (padded) children."""
    key_bytes = (key + "\0").encode("utf-16-le")
    data = key_bytes + b"\0" * ((-(6 + len(key_bytes))) % 4) + value
    if children:
        data += b"\0" * ((-(6 + len(data))) % 4) + children
    return struct.pack("<HHH", 6 + len(data), len(value), wtype) + data


translation = node("Translation", struct.pack("<HH", 0x0809, 1252), wtype=0)
var_file_info = node("VarFileInfo", wtype=1, children=translation)
# A fixed part of 4 bytes (its signature only): shorter than VS_FIXEDFILEINFO.
root = node("VS_VERSION_INFO", struct.pack("<I", 0xFEEF04BD), wtype=0, children=var_file_info)
with open(sys.argv[1], "wb") as out:
    out.write(root)
