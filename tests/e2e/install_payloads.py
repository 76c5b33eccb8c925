#!/usr/bin/env python3
"""Payload archives for the install cases, made from the sample payload folder:
  sample.zip         the sample payload itself (for the test builds that stop at a step)
  no_installer.zip   the sample payload without PCIS-DASK.exe
  bad_installer.zip  the sample payload with a PCIS-DASK.exe that is not a program
  big.zip            the sample payload plus about 50 MB of generated data files in Data\\Big
  names.zip          the sample payload plus files and a folder named outside ASCII (German,
                     Greek, Japanese)
usage: install_payloads.py SAMPLE_DIR OUT_DIR"""
import os
import random
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "payload"))
import pack_payload  # noqa: E402

BIG_FILES = 10
# Files of names.zip beyond the sample's: path under the payload -> bytes.
NAMED_FILES = {("Handbücher", "Übersicht.txt"): "Übersicht der Handbücher\r\n".encode("utf-8"),
               ("Οδηγίες.txt",): "Οδηγίες χρήσης\r\n".encode("utf-8"),
               ("Data", "測定データ.csv"): "チャネル,電圧\r\n1,0.5\r\n".encode("utf-8")}
BIG_FILE_BYTES = 5 * 1024 * 1024


def generated_text(rng, size):
    """Text-like data (log lines of words and numbers) that deflates about 3 to 1."""
    words = ["channel", "sample", "volt", "offset", "gain", "trigger", "PCI-6308", "Korvalinth",
             "profile", "range", "calibration", "status", "ok", "warn", "buffer", "rate"]
    parts, length = [], 0
    while length < size:
        line = "%08d %s %s=%d.%03d %s\r\n" % (length, rng.choice(words), rng.choice(words),
                                              rng.randrange(10000), rng.randrange(1000),
                                              rng.choice(words))
        parts.append(line)
        length += len(line)
    return "".join(parts).encode("ascii")[:size]


def folder_from_sample(sample, out, name):
    folder = os.path.join(out, name)
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(sample, folder)
    return folder


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    sample, out = argv[1], argv[2]
    os.makedirs(out, exist_ok=True)

    pack_payload.main(["", sample, os.path.join(out, "sample.zip")])

    folder = folder_from_sample(sample, out, "bad_installer")
    with open(os.path.join(folder, "PCIS-DASK.exe"), "wb") as f:
        f.write(b"not a program\r\n")
    pack_payload.main(["", folder, os.path.join(out, "bad_installer.zip")])

    folder = folder_from_sample(sample, out, "no_installer")
    os.remove(os.path.join(folder, "PCIS-DASK.exe"))
    pack_payload.main(["", folder, os.path.join(out, "no_installer.zip")])

    folder = folder_from_sample(sample, out, "big")
    big = os.path.join(folder, "Data", "Big")
    os.makedirs(big)
    rng = random.Random(6)
    for i in range(BIG_FILES):
        with open(os.path.join(big, "log%02d.txt" % i), "wb") as f:
            f.write(generated_text(rng, BIG_FILE_BYTES))
    pack_payload.main(["", folder, os.path.join(out, "big.zip")])

    folder = folder_from_sample(sample, out, "names")
    for parts, data in NAMED_FILES.items():
        path = os.path.join(folder, *parts)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    pack_payload.main(["", folder, os.path.join(out, "names.zip")])


if __name__ == "__main__":
    main(sys.argv)
