// Inflate throughput of the engine against zlib's inflate and libdeflate, in one run, on the
// corpora that inflate_corpora.py makes (text, binary, repetitive: <name>.raw, .deflate, .zip),
// then on the same text and binary deflated by other encoders (zlib levels 1 and 9, 7-Zip, the
// zip archiver: <name>-<encoder>.deflate and .zip), where those were made.
//
//   bench_inflate_bench <corpus dir> [runs]
//
// Per corpus, best of `runs` (default 5), in MB of output per CPU second:
//   engine mem    DecodeDeflateStream over the .deflate file (page cache), output discarded,
//                 CRC-32 kept by FlushWindow as always
//   engine file   ExtractEntry of the .zip into a file (local header, refills, writes, CRC
//                 check, time and attributes)
//   zlib          inflate (raw) into one output buffer, and the same followed by crc32
//   libdeflate    libdeflate_deflate_decompress into one buffer, and the same with its crc32
// and the ratios of the engine (mem) to each peer. The engine's peak heap during a decode is
// counted through this program's own malloc/calloc/free wrappers.
#include <libdeflate.h>
#include <malloc.h>
#include <zlib.h>

#include <cstdint>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file.h"
#include "unzip/engine.h"
#include "unzip/extract_entry.h"
#include "unzip/raw_stream.h"

// ---- Heap accounting: every malloc-family call of the process goes through here -----------

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {
size_t gHeapNow = 0, gHeapPeak = 0;
void Count(void* p) {
  if (!p) return;
  gHeapNow += malloc_usable_size(p);
  if (gHeapNow > gHeapPeak) gHeapPeak = gHeapNow;
}
void Uncount(void* p) {
  if (p) gHeapNow -= malloc_usable_size(p);
}
}  // namespace

extern "C" void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  Count(p);
  return p;
}
extern "C" void* calloc(size_t n, size_t s) {
  void* p = __libc_calloc(n, s);
  Count(p);
  return p;
}
extern "C" void* realloc(void* old, size_t n) {
  Uncount(old);
  void* p = __libc_realloc(old, n);
  Count(p ? p : (n ? nullptr : nullptr));
  return p;
}
extern "C" void free(void* p) {
  Uncount(p);
  __libc_free(p);
}

namespace {

// The machine may be shared: the process's CPU time is the steadier figure, so every timing
// here is CPU time (user + system) of the best of the runs.
double CpuNow() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

template <typename Work>
double BestCpu(int runs, Work&& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const double start = CpuNow();
    work();
    const double t = CpuNow() - start;
    if (t < best) best = t;
  }
  return best;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Decodes the raw stream in `path` with the engine's inflate, output discarded.
uint32_t EngineDecode(const std::string& path, int32_t size, unzip::DecodeStatus& status) {
  unzip::RawStream run(path.c_str(), platform::File::Discard(), {size});
  status = unzip::DecodeDeflateStream();
  return ~unzip::Engine.Crc;
}

bool ZlibDecode(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

struct Row {
  std::string name;
  double mb;
  double engineMem, engineFile, zlib, zlibCrc, libdeflate, libdeflateCrc;
  size_t peakHeap;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus dir> [runs]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string outPath = dir + "/engine_extract.out";
  std::vector<Row> rows;
  int failures = 0;
  std::vector<std::string> names = {"text", "binary", "repetitive"};
  for (const char* base : {"text", "binary"})
    for (const char* encoder : {"zlib1", "zlib9", "7zip", "infozip"}) {
      const std::string name = std::string(base) + "-" + encoder;
      if (std::ifstream(dir + "/" + name + ".deflate")) names.push_back(name);
    }
  std::vector<uint8_t> raw;
  std::string rawName;
  for (const std::string& name : names) {
    const std::string base = name.substr(0, name.find('-'));  // the variants share base.raw
    if (base != rawName) raw = ReadAll(dir + "/" + base + ".raw"), rawName = base;
    const std::string deflatePath = dir + "/" + name + ".deflate";
    const std::vector<uint8_t> compressed = ReadAll(deflatePath);
    if (raw.empty() || compressed.empty()) {
      std::fprintf(stderr, "%s: corpus missing (run bench/inflate_corpora.py)\n", name.c_str());
      return 2;
    }
    const uint32_t expectedCrc = uint32_t(crc32(0, raw.data(), uInt(raw.size())));
    std::vector<uint8_t> out(raw.size());
    Row row{name, raw.size() / 1e6, 0, 0, 0, 0, 0, 0, 0};

    unzip::DecodeStatus status = unzip::StatusOk;
    uint32_t crc = 0;
    gHeapPeak = gHeapNow;
    const size_t heapBefore = gHeapNow;
    crc = EngineDecode(deflatePath, int32_t(compressed.size()), status);
    row.peakHeap = gHeapPeak - heapBefore;
    if (status != unzip::StatusOk || crc != expectedCrc) {
      std::fprintf(stderr, "%s: engine decode failed (status %d)\n", name.c_str(), int(status));
      ++failures;
    }
    row.engineMem = BestCpu(runs, [&] {
      EngineDecode(deflatePath, int32_t(compressed.size()), status);
    });
    const std::string zipPath = dir + "/" + name + ".zip";
    row.engineFile = BestCpu(runs, [&] {
      if (unzip::ExtractEntry(zipPath.c_str(), outPath.c_str(), 0, 0, nullptr, 0) !=
          unzip::StatusOk)
        ++failures;
    });
    platform::DeleteFileAt(outPath.c_str());

    bool ok = true;
    row.zlib = BestCpu(runs, [&] { ok &= ZlibDecode(compressed, out); });
    row.zlibCrc = BestCpu(runs, [&] {
      ok &= ZlibDecode(compressed, out);
      ok &= uint32_t(crc32(0, out.data(), uInt(out.size()))) == expectedCrc;
    });
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    row.libdeflate = BestCpu(runs, [&] {
      ok &= libdeflate_deflate_decompress(d, compressed.data(), compressed.size(), out.data(),
                                          out.size(), nullptr) == LIBDEFLATE_SUCCESS;
    });
    row.libdeflateCrc = BestCpu(runs, [&] {
      ok &= libdeflate_deflate_decompress(d, compressed.data(), compressed.size(), out.data(),
                                          out.size(), nullptr) == LIBDEFLATE_SUCCESS;
      ok &= libdeflate_crc32(0, out.data(), out.size()) == expectedCrc;
    });
    libdeflate_free_decompressor(d);
    if (!ok) {
      std::fprintf(stderr, "%s: a peer failed\n", name.c_str());
      ++failures;
    }
    rows.push_back(row);
  }

  std::printf("Inflate throughput, MB of output per CPU second (best of %d runs)\n\n", runs);
  std::printf("%-18s %7s | %9s %9s | %9s %9s | %9s %9s | %7s %7s %7s %7s\n", "corpus", "MB",
              "eng mem", "eng file", "zlib", "zlib+crc", "libdefl", "ldefl+crc", "/zlib",
              "/zl+crc", "/libdef", "/ld+crc");
  for (const Row& r : rows) {
    const double em = r.mb / r.engineMem, ef = r.mb / r.engineFile, z = r.mb / r.zlib,
                 zc = r.mb / r.zlibCrc, l = r.mb / r.libdeflate, lc = r.mb / r.libdeflateCrc;
    std::printf("%-18s %7.1f | %9.1f %9.1f | %9.1f %9.1f | %9.1f %9.1f | %6.2fx %6.2fx %6.2fx %6.2fx\n",
                r.name.c_str(), r.mb, em, ef, z, zc, l, lc, em / z, em / zc, em / l, em / lc);
  }
  std::printf("\nEngine peak heap while inflating:");
  for (const Row& r : rows) std::printf("  %s %zu bytes", r.name.c_str(), r.peakHeap);
  std::printf("\n");
  return failures ? 1 : 0;
}
