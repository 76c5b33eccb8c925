#!/usr/bin/env python3
"""The demo's run, inside a Wine session: lays out an old Korvalinth 2.1.0.7 installation in
C:\\Program Files\\Korvalinth, runs KorvalinthUpdate.exe on it through korvtest (which answers
every dialog: Yes to starting the application), tells what the window said, and checks that the
installation then holds exactly the new files. Exits 0 only then; otherwise it ends with one
line "demo: FAILED: <what went wrong>" and exit code 1.

  demo_update.py --build <Windows build dir> --out <folder for the script and screenshots>
  demo_update.py --build <Windows build dir> --odd-folder

--odd-folder copies the programs into a new temporary folder ".../new folder/ñame/tools" and
runs them from there (the test of folder names with spaces, "\\n"/"\\t"-like parts and
non-ASCII letters)."""
import argparse
import filecmp
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import steps  # noqa: E402

INSTALLATION = "C:\\Program Files\\Korvalinth"
OLD_FILES = {"ReleaseNotes.txt": b"Korvalinth 2.1.0.7 release notes\r\n",
             "Help/readme.txt": b"Korvalinth 2.1.0.7 help\r\n",
             "Data/materials.csv": b"material;density\r\nsteel;7850\r\n"}
# Payload files the install sequence runs and deletes again, so never left in the installation.
RUN_AND_DELETED = {"PCIS-DASK.exe"}
LEFT_BEHIND = ("Setup.dat", "Korvalinth.exe.old")


class Failed(Exception):
    pass


def installation_folder():
    prefix = os.environ.get("WINEPREFIX")
    if not prefix:
        raise Failed("WINEPREFIX is not set: run inside a Wine session (scripts/wine-session.sh)")
    return os.path.join(prefix, "drive_c", "Program Files", "Korvalinth")


def listing(folder):
    for base, _, names in sorted(os.walk(folder)):
        for name in sorted(names):
            path = os.path.join(base, name)
            print("    %-28s %8d bytes" % (os.path.relpath(path, folder), os.path.getsize(path)))


def lay_out_old(folder, old_program):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shutil.copyfile(old_program, os.path.join(folder, "Korvalinth.exe"))
    for name, data in OLD_FILES.items():
        path = os.path.join(folder, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)


def run_updater(korvtest, updater, out):
    """Runs the updater under korvtest, prints what it did and checks that all went well."""
    script = os.path.join(out, "steps.txt")
    steps.write(script, [("start", steps.windows_path(updater)), ("main",), ("sleep", 800),
                         ("shot", steps.windows_path(os.path.join(out, "1-window.bmp"))),
                         ("autoanswer", steps.windows_path(os.path.join(out, "2-dialog")))])
    process = subprocess.Popen(["wine", korvtest, steps.windows_path(script)], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
    # The application the updater starts inherits korvtest's output, so the pipe stays open
    # after korvtest has ended: read it on the side and stop when korvtest is done.
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(raw) for raw in process.stdout], daemon=True).start()
    output = []
    until, ended = time.monotonic() + 600, None
    while True:
        try:
            line = lines.get(timeout=0.2).decode("utf-8", "replace").rstrip()
        except queue.Empty:
            if process.poll() is not None:  # its last lines may still be on their way
                ended = ended or time.monotonic()
                if time.monotonic() - ended > 1:
                    break
            elif time.monotonic() > until:
                process.kill()
                raise Failed("the updater did not end within 10 minutes")
            continue
        output.append(line)
        if (line.startswith("  ") and not line.startswith("  found ")) or line.startswith("FAIL"):
            print(line, flush=True)
    failures = [line for line in output if line.startswith("FAIL")]
    if failures:
        raise Failed("korvtest: " + failures[0])
    if process.returncode != 0 or "PASS" not in output:
        raise Failed("korvtest ended with exit code %d" % process.returncode)
    if "  program ended with exit code 0" not in output:
        ended = [line.strip() for line in output if "program ended" in line]
        raise Failed("the updater did not end with exit code 0 (%s)"
                     % (ended[0] if ended else "it did not end"))


def check_updated(folder, new_files):
    """The installation holds every new file, byte for byte, and nothing of the update's own."""
    for base, _, names in os.walk(new_files):
        for name in names:
            relative = os.path.relpath(os.path.join(base, name), new_files)
            if relative in RUN_AND_DELETED:
                continue
            installed = os.path.join(folder, relative)
            if not os.path.isfile(installed):
                raise Failed("%s is missing from the installation" % relative)
            if not filecmp.cmp(installed, os.path.join(base, name), shallow=False):
                raise Failed("%s is not the new file" % relative)
    for name in LEFT_BEHIND + tuple(RUN_AND_DELETED):
        if os.path.exists(os.path.join(folder, name)):
            raise Failed("%s was left in the installation" % name)


def screenshots_to_png(out):
    for name in sorted(os.listdir(out)):
        if name.endswith(".bmp"):
            bmp = os.path.join(out, name)
            if subprocess.run(["convert", bmp, bmp[:-4] + ".png"]).returncode == 0:
                os.remove(bmp)


def demo(build, out, updater, korvtest, after_shot):
    folder = installation_folder()
    lay_out_old(folder, os.path.join(build, "payload", "sample_korvalinth_old", "Korvalinth.exe"))
    print("== old sample installation %s (Korvalinth.exe 2.1.0.7):" % INSTALLATION)
    listing(folder)
    print("== running %s" % steps.windows_path(updater), flush=True)
    run_updater(korvtest, updater, out)
    if after_shot:
        time.sleep(3)  # the started application draws its window
        subprocess.run(["import", "-window", "root", os.path.join(out, "3-after.png")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    screenshots_to_png(out)
    print("== the installation afterwards:")
    listing(folder)
    check_updated(folder, os.path.join(build, "payload", "sample"))
    print("updated: %s now holds Korvalinth 2.2.3.2 and every new file of the update."
          % INSTALLATION)


def copy_programs(build, target):
    os.makedirs(target)
    for source in (os.path.join(build, "app", "KorvalinthUpdate.exe"),
                   os.path.join(build, "e2e", "korvtest.exe"), os.path.join(build, "e2e", "korvhook.dll")):
        shutil.copy(source, target)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--out")
    where.add_argument("--odd-folder", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    temporary = None
    try:
        if args.odd_folder:
            temporary = tempfile.mkdtemp(prefix="korv-demo.")
            odd = os.path.join(temporary, "new folder", "ñame")
            copy_programs(build, os.path.join(odd, "tools"))
            out = os.path.join(odd, "out")
            os.makedirs(out)
            tools = os.path.join(odd, "tools")
            demo(build, out, os.path.join(tools, "KorvalinthUpdate.exe"),
                 os.path.join(tools, "korvtest.exe"), after_shot=False)
        else:
            os.makedirs(args.out, exist_ok=True)
            demo(build, os.path.abspath(args.out), os.path.join(build, "app", "KorvalinthUpdate.exe"),
                 os.path.join(build, "e2e", "korvtest.exe"), after_shot=True)
    except Failed as failure:
        print("demo: FAILED: %s" % failure, flush=True)
        return 1
    except Exception as failure:  # noqa: BLE001  (still one clear last line)
        print("demo: FAILED: %s: %s" % (type(failure).__name__, failure), flush=True)
        return 1
    finally:
        if temporary:
            shutil.rmtree(temporary, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
