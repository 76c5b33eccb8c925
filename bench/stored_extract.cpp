// Extracting a large stored entry (page cache warm): ExtractEntry against a plain read-and-write
// copy of the same bytes (the physical limit) and against Python's zipfile extracting the same
// entry, all in one run. Goals: at least 0.8x the plain copy, faster than Python.
//   bench_stored_extract [work folder, default /tmp/korv_bench_stored] [megabytes, default 256]
//                        [runs, default 7]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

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

double PythonExtract(const std::string& archive, const std::string& folder) {
  const std::string command =
      "python3 -c \"import sys,time,zipfile\nz=zipfile.ZipFile(sys.argv[1])\n"
      "t=time.perf_counter()\nz.extract(sys.argv[2],sys.argv[3])\n"
      "print(time.perf_counter()-t)\" '" + archive + "' " + kEntryName + " '" + folder + "'";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  double seconds = -1;
  if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
  pclose(p);
  return seconds;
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

  // The three copies take turns, so a busy machine slows them alike; each keeps its best run.
  bool ok = true;
  double tCopy32 = 1e300, tCopy1M = 1e300, tEngine = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto best = [&](double& slot, auto&& work) {
      unlink(out.c_str());
      const double start = bench::Now();
      work();
      const double t = bench::Now() - start;
      if (t < slot) slot = t;
    };
    best(tCopy32, [&] { ok &= PlainCopy(archive, offset, size, out, 32768); });
    best(tEngine, [&] {
      ok &= unzip::ExtractEntry(archive.c_str(), out.c_str(), 0, 0, nullptr, 0) ==
            unzip::StatusOk;
    });
    best(tCopy1M, [&] { ok &= PlainCopy(archive, offset, size, out, 1 << 20); });
  }
  double tPython = 1e300;
  for (int i = 0; i < 3; ++i) {
    const double t = PythonExtract(archive, pyFolder);
    if (t > 0 && t < tPython) tPython = t;
  }
  if (!ok || tPython == 1e300) {
    std::printf("a run failed (copy or extraction or python)\n");
    return 1;
  }
  const double limit = tCopy32 < tCopy1M ? tCopy32 : tCopy1M;
  const double bytes = double(size);
  std::printf("Stored entry of %zu MB in %s, page cache warm, best of %d:\n", size >> 20,
              dir.c_str(), runs);
  bench::PrintRate("plain copy, 32 KB chunks", bytes, tCopy32);
  bench::PrintRate("plain copy, 1 MB chunks", bytes, tCopy1M);
  bench::PrintRate("ExtractEntry (copy + CRC-32)", bytes, tEngine);
  bench::PrintRate("Python zipfile extract", bytes, tPython);
  std::printf("ratio ExtractEntry/plain copy: %.2fx   ExtractEntry/Python: %.2fx\n",
              limit / tEngine, tPython / tEngine);
  unlink(out.c_str());
  return 0;
}
