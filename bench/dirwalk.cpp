// Times the directory walk of one archive: OpenZipDirectory and NextDirEntry to the end, best of
// fifty rounds. Prints "<entries> <seconds>" for extract_bench.py.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "zip/ZipRead.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_dirwalk ARCHIVE\n");
    return 2;
  }
  double best = 1e30;
  long entries = 0;
  for (int round = 0; round < 50; ++round) {
    auto start = std::chrono::steady_clock::now();
    zip::ZipDirEntry dir;
    std::memset(&dir, 0, sizeof(dir));
    long count = 0;
    for (int r = zip::OpenZipDirectory(argv[1], dir); r == 0; r = zip::NextDirEntry(dir)) ++count;
    zip::CloseZipDirectory(dir);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
    entries = count;
  }
  std::printf("%ld %.6f\n", entries, best);
  return 0;
}
