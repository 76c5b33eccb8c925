"""Makes the corpora of the inflate benchmark from the machine's own files.

    python3 bench/inflate_corpora.py <out dir>

Writes, for each of text (~100 MB of the system's text files: docs, manual pages, headers,
Python sources), binary (~64 MB of executables and shared libraries) and repetitive (~64 MB of
log-like lines that differ in a counter):
  <name>.raw      the uncompressed data
  <name>.deflate  a raw deflate stream of it (zlib level 6)
  <name>.zip      an archive with that stream as its one deflated entry
and, for text and binary, the same data deflated by other encoders, whose streams differ in
block sizes, match choices and code lengths (the raw data stays in <name>.raw):
  <name>-zlib1 / <name>-zlib9     zlib levels 1 and 9
  <name>-7zip                     7-Zip's deflate at its strongest (7z a -tzip -mx=9)
  <name>-infozip                  the zip archiver at -9
each as <variant>.deflate and <variant>.zip. An encoder that is not installed is skipped.
Existing files are kept, so a second run costs nothing."""
import gzip
import os
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

TEXT_ROOTS = ["/usr/share/doc", "/usr/share/man", "/usr/include", "/usr/lib/python3",
              "/usr/share/perl", "/usr/share"]
BINARY_ROOTS = ["/usr/bin", "/usr/lib/x86_64-linux-gnu", "/usr/libexec", "/usr/lib"]


def walk(roots):
    seen = set()
    for root in roots:
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames.sort()
            for name in sorted(filenames):
                path = os.path.join(dirpath, name)
                if path in seen or os.path.islink(path) or not os.path.isfile(path):
                    continue
                seen.add(path)
                yield path


def looks_textual(data):
    if not data or b"\0" in data[:4096]:
        return False
    printable = sum(1 for b in data[:4096] if 32 <= b < 127 or b in (9, 10, 13))
    return printable > 0.95 * min(len(data), 4096)


def text_corpus(limit):
    out = bytearray()
    for path in walk(TEXT_ROOTS):
        try:
            data = open(path, "rb").read()
            if path.endswith(".gz"):
                data = gzip.decompress(data)
        except Exception:
            continue
        if looks_textual(data):
            out += data
            if len(out) >= limit:
                break
    return bytes(out[:limit])


def binary_corpus(limit):
    out = bytearray()
    for path in walk(BINARY_ROOTS):
        try:
            with open(path, "rb") as f:
                head = f.read(4)
                if head != b"\x7fELF":
                    continue
                out += head + f.read()
        except Exception:
            continue
        if len(out) >= limit:
            break
    return bytes(out[:limit])


def repetitive_corpus(limit):
    out = bytearray()
    n = 0
    while len(out) < limit:
        out += b"2026-12-17 03:%02d:%02d korvalinth update: file %06d copied, status ok\n" % (
            (n // 60) % 60, n % 60, n // 1000)
        n += 1
    return bytes(out[:limit])


def write(out_dir, name, data):
    raw = os.path.join(out_dir, name + ".raw")
    if os.path.exists(raw) and os.path.exists(os.path.join(out_dir, name + ".zip")):
        return
    with open(raw, "wb") as f:
        f.write(data)
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    with open(os.path.join(out_dir, name + ".deflate"), "wb") as f:
        f.write(c.compress(data) + c.flush())
    with zipfile.ZipFile(os.path.join(out_dir, name + ".zip"), "w", zipfile.ZIP_DEFLATED,
                         compresslevel=6, allowZip64=False) as z:
        z.write(raw, name + ".raw")


def entry_stream(zip_path):
    """The raw deflate stream of the archive's first entry."""
    with zipfile.ZipFile(zip_path) as z:
        info = z.infolist()[0]
    with open(zip_path, "rb") as f:
        f.seek(info.header_offset)
        head = f.read(30)
        name_len, extra_len = struct.unpack("<HH", head[26:30])
        f.seek(info.header_offset + 30 + name_len + extra_len)
        return f.read(info.compress_size)


def write_variants(out_dir, name):
    raw = os.path.join(out_dir, name + ".raw")
    for variant, command in (
            ("zlib1", None), ("zlib9", None),
            ("7zip", ["7z", "a", "-tzip", "-mx=9", "-mm=Deflate", "-bd", "-bso0"]),
            ("infozip", ["zip", "-9", "-q", "-j"])):
        stem = os.path.join(out_dir, "%s-%s" % (name, variant))
        if os.path.exists(stem + ".zip") and os.path.exists(stem + ".deflate"):
            continue
        if command is None:
            with zipfile.ZipFile(stem + ".zip", "w", zipfile.ZIP_DEFLATED,
                                 compresslevel=int(variant[-1]), allowZip64=False) as z:
                z.write(raw, name + ".raw")
        elif shutil.which(command[0]):
            if os.path.exists(stem + ".zip"):
                os.remove(stem + ".zip")
            subprocess.run(command + [stem + ".zip", raw], check=True)
        else:
            print("%s: %s not installed, skipped" % (stem, command[0]))
            continue
        with open(stem + ".deflate", "wb") as f:
            f.write(entry_stream(stem + ".zip"))


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for name, make, size in (("text", text_corpus, 100 << 20),
                             ("binary", binary_corpus, 64 << 20),
                             ("repetitive", repetitive_corpus, 64 << 20)):
        if not os.path.exists(os.path.join(out_dir, name + ".zip")):
            write(out_dir, name, make(size))
        print("%s: %d bytes" % (name, os.path.getsize(os.path.join(out_dir, name + ".raw"))))
        if name != "repetitive":
            write_variants(out_dir, name)


if __name__ == "__main__":
    main(sys.argv[1])
