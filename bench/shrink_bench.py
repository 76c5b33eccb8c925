#!/usr/bin/env python3
"""Shrink and reduce benchmark, run against peers in the same run.

  python3 bench/shrink_bench.py BUILD_DIR [-r REPEATS]

BUILD_DIR is a native Release build made with -DKORV_BENCH=ON (it needs kzip/kzip and
bench/bench_shrink_bench). Prints:
  1. `kzip test` against `7z t` on the largest shrunk fixtures, each as kept and repeated 20
     times in one archive (so process start-up does not hide the decoding), best of REPEATS
     runs in wall-clock and in CPU time (the machine may be shared), with the ratios
     7z time / kzip time (above 1: kzip is faster);
  2. the engine's in-process decode rate per method (bench_shrink_bench) on the big reduced,
     shrunk and deflated fixtures, and the reduce rates as a fraction of the inflate rate.
"""
import argparse
import os
import resource
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LEGACY = os.path.join(HERE, "..", "tests", "data", "legacy")
REAL = os.path.join(HERE, "..", "tests", "data", "real")


def raw_entries(path):
    """(local header fields, name, compressed bytes) of every entry, from the local headers."""
    data = open(path, "rb").read()
    out, pos = [], 0
    while data[pos:pos + 4] == b"PK\x03\x04":
        (_, flags, method, dostime, crc, csize, usize, nlen, elen) = struct.unpack(
            "<HHHIIIIHH", data[pos + 4:pos + 30])
        name = data[pos + 30:pos + 30 + nlen]
        start = pos + 30 + nlen + elen
        out.append(((flags & ~8, method, dostime, crc, csize, usize), name,
                    data[start:start + csize]))
        pos = start + csize + (16 if flags & 8 else 0)
    return out


def repeated_archive(sources, copies, path):
    """Writes an archive holding the entries of `sources` `copies` times over, under new names."""
    body, central = bytearray(), bytearray()
    count = 0
    for copy in range(copies):
        for src in sources:
            for fields, name, comp in raw_entries(src):
                flags, method, dostime, crc, csize, usize = fields
                name = b"%d_" % copy + name
                offset = len(body)
                body += b"PK\x03\x04" + struct.pack("<HHHIIIIHH", 10, flags, method, dostime,
                                                     crc, csize, usize, len(name), 0) + name + comp
                central += b"PK\x01\x02" + struct.pack(
                    "<HHHHIIIIHHHHHII", 10, 10, flags, method, dostime, crc, csize, usize,
                    len(name), 0, 0, 0, 0, 0, offset) + name
                count += 1
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, count, count, len(central), len(body), 0)
    with open(path, "wb") as f:
        f.write(body + central + end)


def best_time(cmd, repeats):
    """Fastest of `repeats` runs: (wall seconds, CPU seconds, user + system)."""
    best_wall = best_cpu = None
    for _ in range(repeats):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        t0 = time.perf_counter()
        r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - t0
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        if r.returncode != 0:
            sys.exit("failed: %s (exit %d)" % (" ".join(cmd), r.returncode))
        best_wall = wall if best_wall is None else min(best_wall, wall)
        best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
    return best_wall, best_cpu


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("-r", "--repeats", type=int, default=7)
    args = ap.parse_args()
    kzip = os.path.join(args.build, "kzip", "kzip")
    rate_program = os.path.join(args.build, "bench", "bench_shrink_bench")

    with tempfile.TemporaryDirectory() as tmp:
        shrunk = [os.path.join(LEGACY, "big_shrunk.zip"), os.path.join(LEGACY, "shrink_clear.zip")]
        cases = [(os.path.basename(p), p) for p in shrunk]
        for copies, label, sources in ((20, "big_shrunk.zip x20", shrunk[:1]),
                                       (20, "shrink_clear.zip x20", shrunk[1:])):
            path = os.path.join(tmp, label.replace(" ", "_"))
            repeated_archive(sources, copies, path)
            cases.append((label, path))

        print("kzip test vs 7z t, best of %d runs; wall clock, and CPU time (user + system)"
              % args.repeats)
        print("%-22s %9s %9s %8s %9s %9s %8s" % ("archive", "kzip s", "7z s", "7z/kzip",
                                                 "kzip cpu", "7z cpu", "7z/kzip"))
        for label, path in cases:
            kw, kc = best_time([kzip, "test", path], args.repeats)
            zw, zc = best_time(["7z", "t", "-bd", path], args.repeats)
            print("%-22s %9.4f %9.4f %8.2f %9.4f %9.4f %8.2f" % (label, kw, zw, zw / kw, kc, zc,
                                                                 zc / max(kc, 1e-9)))

        print()
        print("engine decode rates in-process (TestEntry, best of %d passes)" % args.repeats)
        out = subprocess.run([rate_program, "-r", str(args.repeats),
                              os.path.join(LEGACY, "big_reduced.zip"),
                              os.path.join(LEGACY, "big_shrunk.zip"),
                              os.path.join(LEGACY, "big_stored_deflated.zip")],
                             capture_output=True, text=True)
        print(out.stdout, end="")
        if out.returncode != 0:
            sys.exit("bench_shrink_bench reported failed entries")
        rates = {}
        for line in out.stdout.splitlines():
            f = line.split()
            if len(f) >= 11 and f[-1] == "MB/s":
                rates[f[0]] = (float(f[7]), float(f[10]))  # wall, cpu
        if "deflated" in rates:
            print("rate as a fraction of the inflate rate (wall, cpu):")
            for method in ("shrunk", "reduced-1", "reduced-2", "reduced-3", "reduced-4"):
                if method in rates:
                    print("  %-10s %.2f  %.2f" % (method, rates[method][0] / rates["deflated"][0],
                                                  rates[method][1] / rates["deflated"][1]))


if __name__ == "__main__":
    main()
