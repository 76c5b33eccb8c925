#!/usr/bin/env python3
"""Runs one case of cases.py under Wine: lays out a fresh C: drive in the prefix of its session
(ctest runs it through scripts/wine-run: a prefix and a display of its own), writes the case's
steps as a korvtest script and runs it against KorvalinthUpdate.exe (or the damaged build the
case names, from <build>/updaters/), started with the case's command-line arguments.
  run_case.py --build <build dir> --updater <KorvalinthUpdate.exe> <case>"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases  # noqa: E402
import layout  # noqa: E402
import steps as korvtest_steps  # noqa: E402
from steps import windows_path  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--updater", required=True)
    parser.add_argument("case")
    args = parser.parse_args()
    case = cases.CASES[args.case]
    updater = args.updater if case.updater == "normal" else os.path.join(
        args.build, "updaters", case.updater, "KorvalinthUpdate.exe")

    layout.clear_drive()
    fakes = os.path.join(args.build, "fakes")
    attributes = []
    for entry in case.layout:
        kind, path = entry[0], entry[1]
        if kind == "fake":
            layout.copy_program(os.path.join(fakes, entry[2], "Korvalinth.exe"), path)
        elif kind == "folder":
            layout.make_folder(path)
        elif kind == "file":
            layout.write_file(path, entry[2] if len(entry) > 2 else b"")
        elif kind == "tree":
            layout.make_tree(path, entry[2])
        elif kind == "symlink":
            os.symlink(entry[2], layout.linux_path(path))
        elif kind == "absent":
            layout.remove_file(path)
        elif kind == "attrib":
            attributes.append(("attrib", path, entry[2]))
        else:
            raise SystemExit("unknown layout entry %r" % (entry,))

    start = ("start", windows_path(updater)) + ((case.args,) if case.args else ())
    steps = attributes + [start] + list(case.steps)
    handle, script = tempfile.mkstemp(suffix=".txt")
    os.close(handle)
    korvtest_steps.write(script, steps)
    helper = os.path.join(args.build, "e2e", "korvtest.exe")
    try:
        # A korvtest that printed nothing never reached its first step (Wine did not start it,
        # seen on a loaded machine): nothing has happened yet, so it is started once more.
        for _ in range(2):
            run = subprocess.run(["wine", helper, windows_path(script)], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, timeout=150)
            output = run.stdout.decode("utf-8", "replace")
            if run.returncode == 0 or output.strip():
                break
            print("korvtest did not start (exit %d); once more" % run.returncode, flush=True)
        print(output)
        return 0 if run.returncode == 0 and "PASS" in output else 1
    finally:
        os.unlink(script)


if __name__ == "__main__":
    sys.exit(main())
