#!/usr/bin/env python3
"""Extraction benchmark: kzip against 7-Zip (7z x), bsdtar -xf and Python's zipfile extractall,
in one run, on (a) a ZIP of /usr/include (thousands of small deflated files) and (b) a ZIP of a
few large files, each extracted into a fresh folder on the same disk. Prints the best of N
wall-clock and CPU (user + system) times per tool, the tools taking turns in every round, and
kzip's ratio to the fastest peer (below 1.0: kzip is faster). On a shared, loaded machine the
CPU ratio is the steadier one.

Then times the directory walk (bench_dirwalk) on archives of 10,000 and 100,000 entries and
prints the time per entry, which stays flat when the walk is linear in the entry count.

Usage: extract_bench.py BUILD_DIR [--runs N] [--work DIR]
BUILD_DIR is a release build configured with -DKORV_BENCH=ON (kzip/kzip, bench/bench_dirwalk).
"""
import argparse
import os
import random
import resource
import shutil
import struct
import subprocess
import sys
import time
import zipfile


def make_include_zip(path):
    # Names that differ only in case (a few netfilter headers) are left out: kzip refuses the
    # second of such a pair, as it names the same file on Windows.
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        count = 0
        seen = set()
        for root, _, files in os.walk("/usr/include"):
            for name in sorted(files):
                full = os.path.join(root, name)
                rel = os.path.relpath(full, "/")
                if os.path.isfile(full) and not os.path.islink(full) and rel.lower() not in seen:
                    seen.add(rel.lower())
                    z.write(full, rel)
                    count += 1
    return count


def make_large_zip(path):
    """Three large files: source-like text, structured binary, and poorly compressible data."""
    rng = random.Random(1)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(3000)]
    text = bytearray()
    while len(text) < 40_000_000:
        text += b" ".join(rng.choice(words) for _ in range(12)) + b";\n"
    binary = bytearray()
    for i in range(4_000_000):
        binary += struct.pack("<HHI", i & 0xFFFF, (i * 7) & 0x3FF, i * 2654435761 & 0xFFFFFFFF)
    noisy = bytes(rng.getrandbits(8) if rng.random() < 0.5 else 0x41 for _ in range(10_000_000))
    files = {"large/text.txt": bytes(text), "large/records.bin": bytes(binary),
             "large/noisy.bin": noisy}
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for name, data in files.items():
            z.writestr(name, data)
    return sum(len(d) for d in files.values())


def make_walk_zip(path, entries):
    """`entries` central headers of 46 + 12 bytes, all naming one stored local entry."""
    local = struct.pack("<4sHHHIIIIHH", b"PK\x03\x04", 20, 0, 0, 0, 0, 0, 0, 1, 0) + b"x"
    parts = [local]
    for i in range(entries):
        name = b"w/%010d" % i
        parts.append(struct.pack("<4sHHHHIIIIHHHHHII", b"PK\x01\x02", 20, 20, 0, 0, 0, 0, 0, 0,
                                 len(name), 0, 0, 0, 0, 0, 0) + name)
    directory = b"".join(parts[1:])
    end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, entries & 0xFFFF, entries & 0xFFFF,
                      len(directory), len(local), 0)
    with open(path, "wb") as f:
        f.write(local + directory + end)


def run_measured(args, folder):
    """Runs one extraction into the empty `folder`; returns (wall seconds, CPU seconds)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def bench_archive(title, archive, kzip, runs, work):
    """Best wall-clock and best CPU (user + system) time per tool; the tools take turns in
    every round, so load from elsewhere on the machine falls on all of them alike."""
    tools = {
        "kzip": lambda d: [kzip, "extract", archive, "-d", d],
        "7z x": lambda d: ["7z", "x", "-y", "-bd", "-o" + d, archive],
        "bsdtar -xf": lambda d: ["bsdtar", "-xf", archive, "-C", d],
        "python zipfile": lambda d: [sys.executable, "-c",
                                     "import sys,zipfile; zipfile.ZipFile(sys.argv[1])"
                                     ".extractall(sys.argv[2])", archive, d],
    }
    best = {name: [float("inf"), float("inf")] for name in tools}
    for _ in range(runs):
        for name, command in tools.items():
            folder = os.path.join(work, "out")
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            subprocess.run(["sync"])
            wall, cpu = run_measured(command(folder), folder)
            shutil.rmtree(folder, ignore_errors=True)
            best[name] = [min(best[name][0], wall), min(best[name][1], cpu)]
    print("\n%s (%s, %.1f MB), best of %d" % (title, os.path.basename(archive),
                                              os.path.getsize(archive) / 1e6, runs))
    print("  %-15s %9s %9s" % ("", "wall s", "CPU s"))
    for name, (wall, cpu) in best.items():
        print("  %-15s %9.3f %9.3f" % (name, wall, cpu))
    ratios = []
    for i, what in enumerate(("wall", "CPU")):
        fastest = min(v[i] for k, v in best.items() if k != "kzip")
        ratios.append(best["kzip"][i] / fastest)
        print("  kzip / fastest peer (%s) = %.2f" % (what, ratios[-1]))
    return ratios


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--work", default=None)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    kzip = os.path.join(build, "kzip", "kzip")
    walker = os.path.join(build, "bench", "bench_dirwalk")
    work = os.path.abspath(args.work or os.path.join(build, "bench_work"))
    os.makedirs(work, exist_ok=True)

    include_zip = os.path.join(work, "usr_include.zip")
    large_zip = os.path.join(work, "large_files.zip")
    if not os.path.exists(include_zip):
        print("made %s: %d files" % (include_zip, make_include_zip(include_zip)))
    if not os.path.exists(large_zip):
        print("made %s: %d bytes" % (large_zip, make_large_zip(large_zip)))
    for archive in (include_zip, large_zip):  # kzip must extract what it is timed on
        subprocess.run([kzip, "test", archive], check=True, stdout=subprocess.DEVNULL)

    r1 = bench_archive("(a) /usr/include", include_zip, kzip, args.runs, work)
    r2 = bench_archive("(b) large files", large_zip, kzip, args.runs, work)

    print("\nDirectory walk (OpenZipDirectory + NextDirEntry to the end)")
    per_entry = {}
    for n in (10_000, 100_000):
        path = os.path.join(work, "walk_%d.zip" % n)
        if not os.path.exists(path):
            make_walk_zip(path, n)
        out = subprocess.run([walker, path], check=True, capture_output=True, text=True).stdout
        entries, seconds = out.split()
        assert int(entries) == n, out
        per_entry[n] = float(seconds) / n
        print("  %7d entries: %.4f s, %.1f ns per entry" % (n, float(seconds), 1e9 * per_entry[n]))
    print("  per-entry time 100k / 10k = %.2f (1.0 = linear)" % (per_entry[100_000] /
                                                                 per_entry[10_000]))
    print("\nSUMMARY kzip/fastest peer (wall, CPU): usr_include %.2f, %.2f; large %.2f, %.2f"
          % (r1[0], r1[1], r2[0], r2[1]))


if __name__ == "__main__":
    sys.exit(main())
