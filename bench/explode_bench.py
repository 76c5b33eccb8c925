"""Explode benchmark: the engine against `7z t` on imploded archives, in the same run.

    python3 bench/explode_bench.py <bench build dir> [work dir]

Makes a large imploded archive (the four 1.2 MB entries of big_imploded.zip copied under new
names until the archive passes 50 MB), then for it and for big_imploded.zip runs, several
times each, the engine's whole-archive test (explode_bench: central directory walk, every
entry decoded with its CRC-32 checked, output discarded), the archive tool kzip when it was
built and can test an archive, and `7z t`, and prints per program the best wall time and the
best CPU time (user + sys of the child process) with the ratio against 7z. The machine may be
shared, so the CPU time ratio is the steadier figure."""
import os
import resource
import shutil
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LEGACY = os.path.join(HERE, "..", "tests", "data", "legacy")
RUNS = 5


def local_entries(path):
    """(name, local header + data bytes, central fields) of every entry, from the directory."""
    raw = open(path, "rb").read()
    end = raw.rfind(b"PK\x05\x06")
    count, size, offset = struct.unpack("<HII", raw[end + 10:end + 20])
    out = []
    pos = offset
    for _ in range(count):
        (_, _, _, flags, method, time_, date, crc, csize, usize, nlen, xlen, clen, _, _, _,
         local) = struct.unpack("<4sHHHHHHIIIHHHHHII", raw[pos:pos + 46])
        name = raw[pos + 46:pos + 46 + nlen]
        pos += 46 + nlen + xlen + clen
        lnlen, lxlen = struct.unpack("<HH", raw[local + 26:local + 30])
        data = raw[local + 30 + lnlen + lxlen:local + 30 + lnlen + lxlen + csize]
        out.append((name, flags, method, time_, date, crc, csize, usize, data))
    return out


def make_big_archive(path, minimum=50_000_000):
    entries = [e for e in local_entries(os.path.join(LEGACY, "big_imploded.zip")) if e[2] == 6]
    body, central, n = bytearray(), bytearray(), 0
    while len(body) < minimum:
        for name, flags, method, time_, date, crc, csize, usize, data in entries:
            new = b"copy%03d_" % n + name
            central += struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 10, 10, flags, method,
                                   time_, date, crc, csize, usize, len(new), 0, 0, 0, 0, 0,
                                   len(body)) + new
            body += struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 10, flags, method, time_, date,
                                crc, csize, usize, len(new), 0) + new + data
            n += 1
    end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, n, n, len(central), len(body), 0)
    with open(path, "wb") as f:
        f.write(body + central + end)


def timed(cmd):
    """Wall and CPU seconds of one run of cmd; raises when it fails."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    result = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(cmd), result.stderr.decode()[-300:]))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def best_of(cmd):
    runs = [timed(cmd) for _ in range(RUNS)]
    return min(r[0] for r in runs), min(r[1] for r in runs)


def kzip_test_command(build):
    """kzip's archive test command, when the tool is built and has one."""
    kzip = os.path.join(build, "kzip", "kzip")
    if not os.path.exists(kzip):
        return None
    usage = subprocess.run([kzip], capture_output=True, text=True)
    text = usage.stdout + usage.stderr
    for verb in ("t", "test", "-t"):
        if (" %s " % verb) in text or ("\n  %s" % verb) in text:
            return [kzip, verb]
    return None


def main():
    build = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) > 2 else os.path.join(build, "bench-data")
    os.makedirs(work, exist_ok=True)
    big = os.path.join(work, "imploded_50mb.zip")
    if not os.path.exists(big):
        make_big_archive(big)
    engine = os.path.join(build, "bench", "bench_explode_bench")
    kzip = kzip_test_command(build)
    seven = shutil.which("7z")
    for archive in (os.path.join(LEGACY, "big_imploded.zip"), big):
        out_mb = sum(e[7] for e in local_entries(archive)) / 1e6
        print("%s: %.1f MB archive, %.1f MB out" % (os.path.basename(archive),
                                                    os.path.getsize(archive) / 1e6, out_mb))
        peers = [("7z t", [seven, "t", archive]),
                 ("7z t -mmt1", [seven, "t", "-mmt1", archive]),
                 ("engine (explode_bench)", [engine, "-r", "1", archive])]
        if kzip:
            peers.append(("kzip " + kzip[1], kzip + [archive]))
        results = {name: best_of(cmd) for name, cmd in peers}
        ref_wall, ref_cpu = results["7z t"]
        for name, (wall, cpu) in results.items():
            print("  %-24s wall %7.3f s  cpu %7.3f s  %6.1f MB/s cpu  7z/this: wall %.2f cpu %.2f"
                  % (name, wall, cpu, out_mb / cpu if cpu else 0, ref_wall / wall, ref_cpu / cpu))
    if not kzip:
        print("kzip with an archive test command not built: engine measured with explode_bench")


if __name__ == "__main__":
    main()
