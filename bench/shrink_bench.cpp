// Decode rates of the engine by compression method: tests every entry of the archives named
// on the command line with TestEntry (decoded bytes go nowhere, CRC-32 checked) and prints the
// output rate per method, best of several passes, in wall-clock and in CPU time (the machine
// may be shared). shrink_bench.sh runs it to set the reduce
// and shrink rates beside the inflate rate of the same engine on the same machine.
//
//   shrink_bench [-r repeats] archive...
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "unzip/extract_entry.h"
#include "zip/ZipRead.h"

namespace {

struct Rate {
  double seconds = 0;
  double cpuSeconds = 0;
  uint64_t bytes = 0;
  int entries = 0;
  int failed = 0;
};

const char* MethodName(int method) {
  switch (method) {
    case 0: return "stored";
    case 1: return "shrunk";
    case 2: return "reduced-1";
    case 3: return "reduced-2";
    case 4: return "reduced-3";
    case 5: return "reduced-4";
    case 6: return "imploded";
    case 8: return "deflated";
    default: return "other";
  }
}

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One pass over an archive: the time and output of each method's entries.
void TestArchive(const char* path, std::map<int, Rate>& pass) {
  zip::ZipDirEntry dir;
  std::memset(&dir, 0, sizeof dir);
  for (int r = zip::OpenZipDirectory(path, dir); r == 0; r = zip::NextDirEntry(dir)) {
    if (dir.Name[0] && dir.Name[std::strlen(dir.Name) - 1] == '\\') continue;
    const double cpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const unzip::DecodeStatus status = unzip::TestEntry(path, dir.LocalHeaderOffset);
    Rate& rate = pass[dir.Method];
    rate.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rate.cpuSeconds += CpuSeconds() - cpuStart;
    rate.bytes += uint32_t(dir.UncompressedSize);
    ++rate.entries;
    if (status != unzip::StatusOk) ++rate.failed;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = 5, failures = 0;
  std::map<int, Rate> best;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-r") && i + 1 < argc) {
      repeats = std::atoi(argv[++i]);
      continue;
    }
    std::map<int, Rate> fastest;
    for (int r = 0; r < repeats; ++r) {
      std::map<int, Rate> pass;
      TestArchive(argv[i], pass);
      for (const auto& m : pass) {
        Rate& f = fastest[m.first];
        if (r == 0) {
          f = m.second;
          continue;
        }
        f.seconds = std::min(f.seconds, m.second.seconds);
        f.cpuSeconds = std::min(f.cpuSeconds, m.second.cpuSeconds);
        f.failed += m.second.failed;
      }
    }
    for (const auto& m : fastest) {
      Rate& total = best[m.first];
      total.seconds += m.second.seconds;
      total.cpuSeconds += m.second.cpuSeconds;
      total.bytes += m.second.bytes;
      total.entries += m.second.entries;
      total.failed += m.second.failed;
    }
  }
  for (const auto& m : best) {
    failures += m.second.failed;
    const double mb = m.second.bytes / 1e6;
    std::printf("%-10s %3d entries %7.1f MB out  wall %7.1f MB/s  cpu %7.1f MB/s%s\n",
                MethodName(m.first), m.second.entries, mb, mb / m.second.seconds,
                mb / m.second.cpuSeconds, m.second.failed ? "  FAILED" : "");
  }
  return failures ? 1 : 0;
}
