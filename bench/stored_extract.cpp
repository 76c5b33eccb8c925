// Extracting a large stored entry (page cache warm): ExtractEntry against a plain read-and-write
// copy of the same bytes (the physical limit) and against Python's zipfile extracting the same
// entry, all in one run. Goals: at least 0.8x the plain copy, faster than Python. Every run is
// timed by the wall clock and by CPU time (user + system), each keeping its best; on a busy
// machine the CPU times are the steadier comparison.
//   bench_stored_extract [work folder, default /tmp/korv_bench_stored] [megabytes, default 256]
//                        [runs, default 7]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_timer.h"
#include "unzip/extract_entry.h"

namespace {

const char kEntryName[] = "big.bin";

void Put16(std::vector<uint8_t>& v, unsigned x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

bool WriteAll(int fd, const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    const ssize_t w = write(fd, c, n);
    if (w <= 0) return false;
    c += w;
    n -= size_t(w);
  }
  return true;
}

// A one-entry stored archive of `size` pseudo-random bytes; returns the data offset.
long MakeArchive(const std::string& path, size_t size) {
  std::vector<uint8_t> data(size);
  uint64_t x = 88172645463325252ull;
  for (size_t i = 0; i + 8 <= size; i += 8) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    std::memcpy(&data[i], &x, 8);
  }
  const uint32_t crc = uint32_t(crc32(0L, data.data(), uInt(size)));
  const uint32_t dos = (41u << 25) | (7u << 21) | (14u << 16) | (15u << 11) | (26u << 5) | 17u;
  std::vector<uint8_t> local, central, end;
  Put32(local, 0x04034B50); Put16(local, 10); Put16(local, 0); Put16(local, 0); Put32(local, dos);
  Put32(local, crc); Put32(local, uint32_t(size)); Put32(local, uint32_t(size));
  Put16(local, sizeof kEntryName - 1); Put16(local, 0);
  local.insert(local.end(), kEntryName, kEntryName + sizeof kEntryName - 1);
  Put32(central, 0x02014B50); Put16(central, 20); Put16(central, 10); Put16(central, 0);
  Put16(central, 0); Put32(central, dos); Put32(central, crc); Put32(central, uint32_t(size));
  Put32(central, uint32_t(size)); Put16(central, sizeof kEntryName - 1); Put16(central, 0);
  Put16(central, 0); Put16(central, 0); Put16(central, 0); Put32(central, 0); Put32(central, 0);
  central.insert(central.end(), kEntryName, kEntryName + sizeof kEntryName - 1);
  Put32(end, 0x06054B50); Put16(end, 0); Put16(end, 0); Put16(end, 1); Put16(end, 1);
  Put32(end, uint32_t(central.size())); Put32(end, uint32_t(local.size() + size)); Put16(end, 0);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || !WriteAll(fd, local.data(), local.size()) || !WriteAll(fd, data.data(), size) ||
      !WriteAll(fd, central.data(), central.size()) || !WriteAll(fd, end.data(), end.size()))
    return -1;
  close(fd);
  return long(local.size());
}

void WarmCache(const std::string& path) {
  std::vector<char> buffer(1 << 20);
  const int fd = open(path.c_str(), O_RDONLY);
  while (read(fd, buffer.data(), buffer.size()) > 0) {
  }
  close(fd);
}

// A plain copy of the entry's bytes in chunks of `chunk` bytes.
bool PlainCopy(const std::string& archive, long offset, size_t size, const std::string& out,
               size_t chunk) {
  std::vector<char> buffer(chunk);
  const int in = open(archive.c_str(), O_RDONLY);
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || fd < 0 || lseek(in, offset, SEEK_SET) != offset) return false;
  size_t left = size;
  while (left > 0) {
    const size_t n = left < chunk ? left : chunk;
    if (read(in, buffer.data(), n) != ssize_t(n) || !WriteAll(fd, buffer.data(), n)) return false;
    left -= n;
  }
  close(in);
  close(fd);
  return true;
}

struct Times {
  double wall = 1e300, cpu = 1e300;
  void Keep(double w, double c) {
    if (w < wall) wall = w;
    if (c < cpu) cpu = c;
  }
};

// Python's zipfile extracting the entry: its wall and CPU time of the extraction alone.
bool PythonExtract(const std::string& archive, const std::string& folder, Times& times) {
  const std::string command =
      "python3 -c \"import sys,time,zipfile\nz=zipfile.ZipFile(sys.argv[1])\n"
      "t=time.perf_counter();c=time.process_time()\nz.extract(sys.argv[2],sys.argv[3])\n"
      "print(time.perf_counter()-t,time.process_time()-c)\" '" + archive + "' " + kEntryName +
      " '" + folder + "'";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return false;
  double wall = -1, cpu = -1;
  const bool ok = std::fscanf(p, "%lf %lf", &wall, &cpu) == 2;
  pclose(p);
  if (ok) times.Keep(wall, cpu);
  return ok;
}

void Print(const char* what, double bytes, const Times& t) {
  std::printf("  %-30s wall %8.1f MB/s   cpu %8.1f MB/s\n", what, bytes / t.wall / 1e6,
              bytes / t.cpu / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "/tmp/korv_bench_stored";
  const size_t size = (argc > 2 ? size_t(std::atol(argv[2])) : 256) << 20;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
  mkdir(dir.c_str(), 0755);
  const std::string archive = dir + "/big_stored.zip", out = dir + "/out.bin";
  const std::string pyFolder = dir + "/python";
  mkdir(pyFolder.c_str(), 0755);
  const long offset = MakeArchive(archive, size);
  if (offset < 0) {
    std::printf("cannot write %s\n", archive.c_str());
    return 1;
  }
  WarmCache(archive);

  // The three copies take turns, so a busy machine slows them alike.
  bool ok = true;
  Times copy32, copy1M, engine, python;
  for (int i = 0; i < runs; ++i) {
    auto timed = [&](Times& slot, auto&& work) {
      unlink(out.c_str());
      const double wall = bench::Now(), cpu = bench::CpuNow();
      work();
      slot.Keep(bench::Now() - wall, bench::CpuNow() - cpu);
    };
    timed(copy32, [&] { ok &= PlainCopy(archive, offset, size, out, 32768); });
    timed(engine, [&] {
      ok &= unzip::ExtractEntry(archive.c_str(), out.c_str(), 0, 0, nullptr, 0) ==
            unzip::StatusOk;
    });
    timed(copy1M, [&] { ok &= PlainCopy(archive, offset, size, out, 1 << 20); });
  }
  for (int i = 0; i < 3; ++i) ok &= PythonExtract(archive, pyFolder, python);
  if (!ok) {
    std::printf("a run failed (copy, extraction or python)\n");
    return 1;
  }
  const double bytes = double(size);
  std::printf("Stored entry of %zu MB in %s, page cache warm, best of %d:\n", size >> 20,
              dir.c_str(), runs);
  Print("plain copy, 32 KB chunks", bytes, copy32);
  Print("plain copy, 1 MB chunks", bytes, copy1M);
  Print("ExtractEntry (copy + CRC-32)", bytes, engine);
  Print("Python zipfile extract", bytes, python);
  const double limitWall = std::min(copy32.wall, copy1M.wall);
  const double limitCpu = std::min(copy32.cpu, copy1M.cpu);
  std::printf("ratio ExtractEntry/plain copy: wall %.2fx, cpu %.2fx   "
              "ExtractEntry/Python: wall %.2fx, cpu %.2fx\n",
              limitWall / engine.wall, limitCpu / engine.cpu, python.wall / engine.wall,
              python.cpu / engine.cpu);
  unlink(out.c_str());
  return 0;
}
