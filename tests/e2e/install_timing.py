#!/usr/bin/env python3
"""Wall time of the whole update under Wine, split into the install sequence's fixed waits and
its work (writing "Setup.dat" plus the extraction), with the work set against `kzip extract` of
the same archive in the same run. Not a test: a measurement to read.

  install_timing.py --build <cross build dir> [--runs N] [--before <cross build dir of an
                    earlier version>]

With --before, the 50 MB update of both builds is timed in turns in the same run (the earlier
build's figures first on each line) instead of the sample/kzip table.

Needs the Wine session of scripts/wine-session.sh. The driver files are put in the system
directory first, so the driver step does not run and the fixed waits are the two 2 s waits.
The work is seen from outside: from the moment "Setup.dat" (in the installation folder or in the
updater's work folder there) appears until it is deleted, which
the sequence does right after the extraction (polled every millisecond); kzip's from the moment
its target folder appears until the archive's last entry is complete. Nothing else talks to the
Wine server meanwhile."""
import argparse
import os
import subprocess
import sys
import threading
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import install_cases  # noqa: E402
from install_cases import windows_path  # noqa: E402

FIXED_WAITS = 4.0  # WaitSeconds(2, 0) after setting the old executable aside and after extracting


def watch_setup_dat(paths, size, seen, stop):
    """Times when "Setup.dat" (at one of `paths`) appears, when it has its full size, and when it
    is gone."""
    path = None
    while path is None and not stop.is_set():
        path = next((p for p in paths if os.path.exists(p)), None)
        time.sleep(0.001)
    seen.append(time.monotonic())
    while not stop.is_set():
        try:
            if os.path.getsize(path) >= size:
                break
        except OSError:
            break
        time.sleep(0.001)
    seen.append(time.monotonic())
    while os.path.exists(path) and not stop.is_set():
        time.sleep(0.001)
    seen.append(time.monotonic())


def time_update(build, updater, archive_size):
    """Runs the updater alone (no korvtest polling the Wine server meanwhile) until its start
    question shows, seen from the X side; then ends it."""
    run = install_cases.Run(build, updater, "install_drivers_present_installer_not_run")
    run.prepare()
    seen, stop = [], threading.Event()
    watcher = threading.Thread(target=watch_setup_dat,
                               args=([run.folder("Setup.dat"), run.folder(install_cases.WORK + "\\Setup.dat")],
                                     archive_size, seen, stop))
    watcher.start()
    started = time.monotonic()
    process = subprocess.Popen(["wine", updater], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    asked = None
    while asked is None and time.monotonic() - started < 120:
        found = subprocess.run(["xdotool", "search", "--name", "^Confirm$"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if found.returncode == 0:
            asked = time.monotonic()
        else:
            time.sleep(0.05)
    process.kill()
    process.wait(timeout=30)
    stop.set()
    watcher.join()
    if asked is None or len(seen) < 3:
        raise SystemExit("the update did not run through")
    return asked - started, seen[2] - seen[0], seen[1] - seen[0]


def time_kzip(build, archive, last_name, last_size):
    """kzip extract seen the same way from outside: from the moment its target folder appears
    until the archive's last entry is there at its full size (then the wall time with start)."""
    target = "C:\\kzip-out"
    folder = install_cases.Run(build, "", "install_update_from_old_version").layout.linux_path(target)
    last = os.path.join(folder, *last_name.split("/"))
    kzip = os.path.join(build, "kzip", "kzip.exe")
    seen = []

    def watch():
        while not os.path.isdir(folder):
            time.sleep(0.001)
        seen.append(time.monotonic())
        while not (os.path.exists(last) and os.path.getsize(last) == last_size):
            time.sleep(0.001)
        seen.append(time.monotonic())

    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    started = time.monotonic()
    subprocess.run(["wine", kzip, "extract", windows_path(archive), "-d", target],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    total = time.monotonic() - started
    watcher.join(timeout=10)
    return total, seen[1] - seen[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--before")
    args = parser.parse_args()
    if args.before:
        compare(args)
        return
    payloads = {
        "sample": (os.path.join(args.build, "app", "KorvalinthUpdate.exe"),
                   os.path.join(args.build, "payload", "payload.checked.zip")),
        "50 MB": (os.path.join(args.build, "updaters", "big", "KorvalinthUpdate.exe"),
                  os.path.join(args.build, "updaters", "payloads", "big.zip")),
    }
    for name, (updater, archive) in payloads.items():
        with zipfile.ZipFile(archive) as z:
            last = z.infolist()[-1]
        rows = []
        for _ in range(args.runs):
            wall, work, write = time_update(args.build, updater, os.path.getsize(archive))
            kzip_total, kzip_work = time_kzip(args.build, archive, last.filename, last.file_size)
            rows.append((work / kzip_work, wall, work, kzip_work, kzip_total))
            print("%-6s update to question %6.2f s = fixed waits %.1f s + work %.3f s (Setup.dat"
                  " written in %.3f s) + rest %.2f s (Wine start, search, window); kzip extract"
                  " %.3f s (%.3f s with its Wine start): work/kzip %.2f"
                  % (name, wall, FIXED_WAITS, work, write, wall - FIXED_WAITS - work, kzip_work,
                     kzip_total, work / kzip_work), flush=True)
        rows.sort()
        ratio, wall, work, kzip_work, _ = rows[len(rows) // 2]
        print("%-6s median: update %.2f s, fixed waits %.1f s, work %.3f s, kzip extract %.3f s,"
              " work/kzip %.2f" % (name, wall, FIXED_WAITS, work, kzip_work, ratio), flush=True)

def compare(args):
    """The 50 MB update of the earlier build and of this one, in turns, same prefix."""
    archive = os.path.join(args.build, "updaters", "payloads", "big.zip")
    builds = [("before", args.before), ("after", args.build)]
    walls = {name: [] for name, _ in builds}
    for _ in range(args.runs):
        for name, build in builds:
            updater = os.path.join(build, "updaters", "big", "KorvalinthUpdate.exe")
            wall, work, write = time_update(args.build, updater, os.path.getsize(archive))
            walls[name].append(wall)
            print("%-6s update to question %6.2f s (Setup.dat written and extracted in %.3f s,"
                  " written in %.3f s)" % (name, wall, work, write), flush=True)
    for name, _ in builds:
        values = sorted(walls[name])
        print("%-6s median update to question %.2f s" % (name, values[len(values) // 2]), flush=True)


if __name__ == "__main__":
    main()
