// Fuzz target for the explode decoder (method 6), through the entry driver's TestEntry.
//
// Input: a control byte, a 16-bit uncompressed size (little-endian), then the entry data.
// Control bit 1 and bit 2 become the entry's flag bits 1 (8K dictionary) and 2 (three trees);
// bit 4 adds 65536 to the size; bit 3 writes the entry as a streamed one (flag bit 3, sizes 0
// in the local header). With bit 0 the entry is decoded twice, with compressed-size fields of
// 200000 and 200001, which only change the distance tree's root bits: both runs must agree.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "unzip/engine.h"
#include "unzip/extract_entry.h"

namespace {

// One scratch archive per process, removed at exit (the name outlives static destructors).
const std::string& ArchivePath() {
  static const std::string* const path = [] {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    auto* p = new std::string(std::string(dir) + "/explode_fuzz_" + std::to_string(getpid()) +
                              ".zip");
    std::atexit([] { std::remove(ArchivePath().c_str()); });
    return p;
  }();
  return *path;
}

void Put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

bool WriteEntry(uint16_t flags, uint32_t compressedSize, uint32_t size, const uint8_t* data,
                size_t length) {
  std::vector<uint8_t> zip;
  Put(zip, 0x04034B50, 4);
  Put(zip, 10, 2);
  Put(zip, flags, 2);
  Put(zip, 6, 2);
  Put(zip, 0x00210000, 4);  // 1980-01-01 00:00
  Put(zip, 0, 4);           // CRC-32: wrong unless the output is empty
  Put(zip, compressedSize, 4);
  Put(zip, size, 4);
  Put(zip, 1, 2);
  Put(zip, 0, 2);
  zip.push_back('x');
  zip.insert(zip.end(), data, data + length);
  FILE* f = std::fopen(ArchivePath().c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(zip.data(), 1, zip.size(), f) == zip.size();
  return std::fclose(f) == 0 && ok;
}

unzip::DecodeStatus Run(uint16_t flags, uint32_t compressedSize, uint32_t size,
                        const uint8_t* data, size_t length, uint32_t* crc) {
  if (!WriteEntry(flags, compressedSize, size, data, length)) std::abort();
  const unzip::DecodeStatus status = unzip::TestEntry(ArchivePath().c_str(), 0);
  *crc = unzip::Engine.Crc;
  if (status < unzip::StatusOk || status > unzip::StatusUnsupported) std::abort();
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t control = data[0];
  uint32_t outSize = uint32_t(data[1]) | uint32_t(data[2]) << 8;
  if (control & 0x10) outSize += 65536;
  data += 3;
  size -= 3;
  const uint16_t flags = control & 6;
  uint32_t crc = 0;
  if (control & 8) {
    Run(uint16_t(flags | 8), 0, 0, data, size, &crc);
  } else if (control & 1) {
    uint32_t crc8 = 0;
    const unzip::DecodeStatus seven = Run(flags, 200000, outSize, data, size, &crc);
    const unzip::DecodeStatus eight = Run(flags, 200001, outSize, data, size, &crc8);
    if (seven != eight || crc != crc8) std::abort();
  } else {
    Run(flags, uint32_t(size), outSize, data, size, &crc);
  }
  return 0;
}
