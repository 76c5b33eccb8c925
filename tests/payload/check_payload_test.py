#!/usr/bin/env python3
"""The release check refuses an update archive whose names the updater would refuse or that
collide with the updater's own names, and passes one the updater takes; the pack step flags
non-ASCII names as UTF-8. One archive per row, made here with Python's zipfile.

usage: check_payload_test.py KZIP SCRATCH_DIR
"""
import os
import subprocess
import sys
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PAYLOAD = os.path.join(HERE, "..", "..", "payload")
KZIP, SCRATCH = sys.argv[1], sys.argv[2]
del sys.argv[1:]

ROWS = [
    # (what the row shows, entry names, refused?, words the refusal must name)
    ("plain names pass", ["Korvalinth.exe", "Data/a.txt"], False, ""),
    ("non-ASCII names pass (flagged UTF-8)", ["Handbücher/Übersicht.pdf", "日本.txt"], False, ""),
    ("a name climbing out of the folder", ["../outside.txt"], True, "'..' part"),
    ("the archive file the updater writes", ["Setup.dat"], True, "keeps for itself"),
    ("the work folder of the install sequence, another case", ["~korvupd/new/x"], True,
     "keeps for itself"),
    ("the executable set aside", ["KORVALINTH.EXE.OLD"], True, "keeps for itself"),
    ("a device name with an extension in a folder", ["Data/nul.txt"], True, "device name NUL"),
    ("a part ending in a dot", ["notes."], True, "ending in a dot"),
    ("a reserved character", ["what?.txt"], True, "reserves"),
    ("a control character", ["bell\x07.txt"], True, "control character"),
    ("two names for one file on Windows", ["Readme.txt", "README.TXT"], True, "same file"),
]


def make(path, names):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name in names:
            z.writestr(zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6)), b"data\n")


class CheckPayload(unittest.TestCase):
    def test_rows(self):
        os.makedirs(SCRATCH, exist_ok=True)
        for what, names, refused, words in ROWS:
            with self.subTest(what):
                archive = os.path.join(SCRATCH, "in.zip")
                checked = os.path.join(SCRATCH, "checked.zip")
                if os.path.exists(checked):
                    os.remove(checked)
                make(archive, names)
                r = subprocess.run([sys.executable, os.path.join(PAYLOAD, "check_payload.py"),
                                    archive, checked, KZIP], capture_output=True, text=True)
                self.assertEqual(r.returncode != 0, refused, r.stdout + r.stderr)
                self.assertEqual(os.path.exists(checked), not refused)
                self.assertIn(words, r.stderr)

    def test_pack_flags_non_ascii_names(self):
        folder = os.path.join(SCRATCH, "payload", "Handbücher")
        os.makedirs(folder, exist_ok=True)
        for name in ("Übersicht.pdf", "plain.txt"):
            with open(os.path.join(folder, name), "w") as f:
                f.write("x\n")
        out = os.path.join(SCRATCH, "packed.zip")
        subprocess.run([sys.executable, os.path.join(PAYLOAD, "pack_payload.py"),
                        os.path.join(SCRATCH, "payload"), out], check=True, capture_output=True)
        with zipfile.ZipFile(out) as z:
            flags = {i.filename: bool(i.flag_bits & 0x800) for i in z.infolist()}
        self.assertEqual(flags, {"Handbücher/Übersicht.pdf": True, "Handbücher/plain.txt": True})


if __name__ == "__main__":
    unittest.main()
