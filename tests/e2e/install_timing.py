#!/usr/bin/env python3
"""Wall time of the whole update under Wine, split into the install sequence's fixed waits and
its work (writing "Setup.dat" plus the extraction), with the work set against `kzip extract` of
the same archive in the same run. Not a test: a measurement to read.

  install_timing.py --build <cross build dir> [--runs N]

Needs the Wine session of scripts/wine-session.sh. The driver files are put in the system
directory first, so the driver step does not run and the fixed waits are the two 2 s waits.
The work is seen from outside: from the moment "Setup.dat" appears until it is deleted, which
the sequence does right after the extraction (polled every millisecond)."""
import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import install_cases  # noqa: E402
from install_cases import FOLDER, windows_path  # noqa: E402

FIXED_WAITS = 4.0  # WaitSeconds(2, 0) after setting the old executable aside and after extracting


def watch_setup_dat(path, seen, stop):
    while not os.path.exists(path) and not stop.is_set():
        time.sleep(0.001)
    seen.append(time.monotonic())
    while os.path.exists(path) and not stop.is_set():
        time.sleep(0.001)
    seen.append(time.monotonic())


def time_update(build, updater):
    run = install_cases.Run(build, updater, "install_drivers_present_installer_not_run")
    run.prepare()
    steps = [("start", windows_path(updater)), ("main",), ("window", "#32770", "Confirm"),
             ("press", "No"), ("exit", 0)]
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as script:
        for step in steps:
            script.write("\t".join(str(f).replace("\\", "\\\\") for f in step) + "\n")
    seen, stop = [], threading.Event()
    watcher = threading.Thread(target=watch_setup_dat, args=(run.folder("Setup.dat"), seen, stop))
    watcher.start()
    started = time.monotonic()
    process = subprocess.Popen(["wine", os.path.join(build, "e2e", "korvtest.exe"),
                                windows_path(script.name)], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
    asked = None
    for raw in process.stdout:
        line = raw.decode("utf-8", "replace")
        if "found #32770" in line:
            asked = time.monotonic()
        if line.startswith("PASS") or line.startswith("FAIL"):
            break
    process.wait(timeout=120)
    stop.set()
    watcher.join()
    os.unlink(script.name)
    if asked is None or len(seen) < 2:
        raise SystemExit("the update did not run through")
    return asked - started, seen[1] - seen[0]


def time_kzip(build, archive):
    target = "C:\\kzip-out"
    kzip = os.path.join(build, "kzip", "kzip.exe")
    started = time.monotonic()
    subprocess.run(["wine", kzip, "extract", windows_path(archive), "-d", target],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    total = time.monotonic() - started
    started = time.monotonic()
    subprocess.run(["wine", kzip], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    start_up = time.monotonic() - started  # a Wine start of kzip that does nothing
    return total, start_up


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    payloads = {
        "sample": (os.path.join(args.build, "app", "KorvalinthUpdate.exe"),
                   os.path.join(args.build, "payload", "payload.checked.zip")),
        "50 MB": (os.path.join(args.build, "updaters", "big", "KorvalinthUpdate.exe"),
                  os.path.join(args.build, "updaters", "payloads", "big.zip")),
    }
    for name, (updater, archive) in payloads.items():
        for _ in range(args.runs):
            wall, work = time_update(args.build, updater)
            kzip_total, kzip_start = time_kzip(args.build, archive)
            kzip_work = kzip_total - kzip_start
            print("%-6s update to question %6.2f s = fixed waits %.1f s + work %.3f s + rest %.2f s"
                  " (start, search, window); kzip extract %.3f s (%.3f s less a bare start of"
                  " %.3f s): work/kzip %.2f"
                  % (name, wall, FIXED_WAITS, work, wall - FIXED_WAITS - work, kzip_total,
                     kzip_work, kzip_start, work / kzip_work if kzip_work > 0 else float("nan")),
                  flush=True)


if __name__ == "__main__":
    main()
