// CRC-32 of the ZIP format. Slice-by-16 over sixteen 256-entry tables built at compile time; the
// first of them is the standard table, so every byte-at-a-time step gives the same register
// as the classic one-lookup-per-byte loop. Bytes before a 16-byte block and after the last one
// go through the standard table alone.
#include "unzip/crc32.h"

#include <cstring>

namespace unzip {

namespace {

constexpr int kSlices = 16;

struct CrcTables {
  uint32_t t[kSlices][256] = {};
  constexpr CrcTables() {
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t c = b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
      t[0][b] = c;
    }
    for (uint32_t b = 0; b < 256; ++b)
      for (int s = 1; s < kSlices; ++s) t[s][b] = (t[s - 1][b] >> 8) ^ t[0][t[s - 1][b] & 0xFF];
  }
};

constexpr CrcTables kTables{};

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

}  // namespace

const uint32_t* const CrcTable = kTables.t[0];

uint32_t Crc32Update(uint32_t crc, const uint8_t* p, size_t count) {
  const uint32_t(*t)[256] = kTables.t;
  while (count >= kSlices) {
    const uint32_t a = Load32(p) ^ crc, b = Load32(p + 4), c = Load32(p + 8), d = Load32(p + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    p += kSlices;
    count -= kSlices;
  }
  while (count--) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
  return crc;
}

}  // namespace unzip
