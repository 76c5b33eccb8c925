// CRC-32 throughput: the engine's UpdateCrc path against zlib's crc32 and libdeflate's
// libdeflate_crc32 over the same buffer, in the same run. Goal: at least zlib's speed.
//   bench_crc32 [megabytes per pass, default 64] [passes, default 5]
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_timer.h"
#include "unzip/crc32.h"

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? size_t(std::atol(argv[1])) : 64;
  const int passes = argc > 2 ? std::atoi(argv[2]) : 5;
  // megabytes << 20 turns the count into bytes, so the default 64 gives 67,108,864 bytes.
  std::vector<uint8_t> data(megabytes << 20);
  uint32_t x = 1;
  // Fills the buffer from a linear congruential step seeded with 1, keeping only the top byte of
  // each state, so every run hashes the same bytes.
  for (auto& b : data) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
  const double bytes = double(data.size());

  uint32_t ours = 0, sliced = 0, zlibs = 0, libdeflates = 0;
  const double tOurs = bench::BestOf(passes, [&] {
    // The engine calls take and return the raw register, so the run starts from all ones and
    // inverts at the end; zlib and libdeflate, started from 0, do both steps inside.
    ours = unzip::Crc32Update(0xFFFFFFFFu, data.data(), data.size()) ^ 0xFFFFFFFFu;
  });
  const double tSliced = bench::BestOf(passes, [&] {
    sliced = unzip::Crc32UpdateOn(unzip::CrcPath::Tables, 0xFFFFFFFFu, data.data(), data.size()) ^ 0xFFFFFFFFu;
  });
  const double tZlib = bench::BestOf(passes, [&] {
    zlibs = uint32_t(crc32(0L, data.data(), uInt(data.size())));
  });
  const double tLibdeflate = bench::BestOf(passes, [&] {
    libdeflates = libdeflate_crc32(0, data.data(), data.size());
  });
  // Every result must match zlib before any rate is printed, so a wrong path exits with 1 instead
  // of reporting a speed.
  if (ours != zlibs || ours != libdeflates || sliced != zlibs) {
    std::printf("CRC mismatch: ours %08x zlib %08x libdeflate %08x\n", ours, zlibs, libdeflates);
    return 1;
  }
  std::printf("CRC-32 over %zu MB, best of %d (engine path for 32 KB pieces: %s):\n", megabytes,
              passes, unzip::CrcPathName(unzip::CrcPathFor(32768)));
  bench::PrintRate("engine (UpdateCrc)", bytes, tOurs);
  bench::PrintRate("engine, tables only (slice-by-16)", bytes, tSliced);
  bench::PrintRate("zlib crc32", bytes, tZlib);
  bench::PrintRate("libdeflate_crc32", bytes, tLibdeflate);
  // Each ratio is peer time over engine time, so above 1 means the engine is faster: zlib at 0.50
  // s and engine at 0.25 s print 2.00x.
  std::printf("ratio engine/zlib: %.2fx   tables only/zlib: %.2fx   engine/libdeflate: %.2fx\n",
              tZlib / tOurs, tZlib / tSliced, tLibdeflate / tOurs);
  return 0;
}
