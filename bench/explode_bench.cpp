// Decode-rate benchmark of the engine: tests every entry of the archives named on the command
// line with TestEntry (decoded bytes go nowhere, CRC-32 checked), walking each archive's
// central directory, and prints the output rate of the engine alone. explode_bench.sh runs it
// beside `7z t` on the same archives.
//
//   explode_bench [-r repeats] [-m method] archive...
// -m limits the run to entries of one method; -r runs each archive that many times and
// reports the run with the least CPU time (the machine may be shared, so wall time is noisy).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "unzip/extract_entry.h"
#include "zip/ZipRead.h"

namespace {

double CpuSeconds() {
  rusage use;
  getrusage(RUSAGE_SELF, &use);
  return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

struct Pass {
  double seconds = 0;
  double cpu = 0;
  uint64_t bytes = 0;
  int entries = 0;
  int failed = 0;
};

Pass TestArchive(const char* path, int method) {
  Pass pass;
  zip::ZipDirEntry dir;
  std::memset(&dir, 0, sizeof dir);
  const double cpuStart = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  for (int r = zip::OpenZipDirectory(path, dir); r == 0; r = zip::NextDirEntry(dir)) {
    if (method >= 0 && dir.Method != method) continue;
    if (dir.Name[0] && dir.Name[std::strlen(dir.Name) - 1] == '\\') continue;
    const unzip::DecodeStatus status = unzip::TestEntry(path, dir.LocalHeaderOffset);
    ++pass.entries;
    if (status != unzip::StatusOk) ++pass.failed;
    pass.bytes += uint32_t(dir.UncompressedSize);
  }
  pass.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  pass.cpu = CpuSeconds() - cpuStart;
  return pass;
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = 3, method = -1, failures = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-r") && i + 1 < argc) {
      repeats = std::atoi(argv[++i]);
      continue;
    }
    if (!std::strcmp(argv[i], "-m") && i + 1 < argc) {
      method = std::atoi(argv[++i]);
      continue;
    }
    Pass best;
    for (int r = 0; r < repeats; ++r) {
      const Pass pass = TestArchive(argv[i], method);
      if (r == 0 || pass.cpu < best.cpu) best = pass;
    }
    failures += best.failed;
    std::printf("%s: %d entries, %.1f MB out, cpu %.3f s (%.1f MB/s), wall %.3f s (%.1f MB/s)%s\n",
                argv[i], best.entries, best.bytes / 1e6, best.cpu, best.bytes / 1e6 / best.cpu,
                best.seconds, best.bytes / 1e6 / best.seconds,
                best.failed ? " (FAILED entries)" : "");
  }
  return failures ? 1 : 0;
}
