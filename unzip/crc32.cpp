// CRC-32 of the ZIP format. Three paths give the same register:
//  - on x86-64 processors with carry-less multiplication (PCLMULQDQ), long buffers are folded
//    64 bytes at a time in four 128-bit lanes, the lanes folded into one, and that last 128-bit
//    remainder run through the tables like 16 message bytes;
//  - with AVX-512 and VPCLMULQDQ, buffers of 1 KB and more are folded 256 bytes at a time in
//    four 512-bit registers first;
//  - everywhere else, slice-by-16 over sixteen 256-entry tables built at compile time.
// The first table is the standard one, so short pieces and tails go byte by byte through it as
// in the classic one-lookup-per-byte loop.
#include "unzip/crc32.h"

#include "unzip/load_le.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define KORV_CRC_FOLDING 1
#endif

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

uint32_t SlicedUpdate(uint32_t crc, const uint8_t* p, size_t count) {
  const uint32_t(*t)[256] = kTables.t;
  while (count >= kSlices) {
    const uint32_t a = LoadLe32(p) ^ crc, b = LoadLe32(p + 4), c = LoadLe32(p + 8), d = LoadLe32(p + 12);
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


#if KORV_CRC_FOLDING
// Carry-less folding over the reflected polynomial. Folding a 128-bit lane forward by d bits
// multiplies its low half by x^(d+32) mod P and its high half by x^(d-32) mod P, each
// bit-reflected and shifted left one bit (the reflected product comes out one bit short).
constexpr uint64_t FoldConstant(int exponent) {
  uint64_t r = 1;  // x^exponent mod P, P = 0x104C11DB7 in normal bit order
  for (int i = 0; i < exponent; ++i) {
    r <<= 1;
    if (r & 0x100000000ull) r ^= 0x104C11DB7ull;
  }
  uint64_t reflected = 0;
  for (int i = 0; i < 32; ++i) reflected |= ((r >> i) & 1) << (31 - i);
  return reflected << 1;
}
constexpr uint64_t kFold512Low = FoldConstant(512 + 32), kFold512High = FoldConstant(512 - 32);
constexpr uint64_t kFold128Low = FoldConstant(128 + 32), kFold128High = FoldConstant(128 - 32);
static_assert(kFold512Low == 0x154442BD4ull && kFold128High == 0x0CCAA009Eull,
              "fold constants of the ZIP polynomial");

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul,sse2"))) uint32_t FoldedUpdate(uint32_t crc, const uint8_t* p,
                                                            size_t count) {
  const __m128i k512 = _mm_set_epi64x(int64_t(kFold512High), int64_t(kFold512Low));
  const __m128i k128 = _mm_set_epi64x(int64_t(kFold128High), int64_t(kFold128Low));
  auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(crc)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  count -= 64;
  while (count >= 64) {
    x0 = _mm_xor_si128(Fold(x0, k512), load(p));
    x1 = _mm_xor_si128(Fold(x1, k512), load(p + 16));
    x2 = _mm_xor_si128(Fold(x2, k512), load(p + 32));
    x3 = _mm_xor_si128(Fold(x3, k512), load(p + 48));
    p += 64;
    count -= 64;
  }
  x1 = _mm_xor_si128(Fold(x0, k128), x1);
  x2 = _mm_xor_si128(Fold(x1, k128), x2);
  x3 = _mm_xor_si128(Fold(x2, k128), x3);
  while (count >= 16) {
    x3 = _mm_xor_si128(Fold(x3, k128), load(p));
    p += 16;
    count -= 16;
  }
  // The remainder stands for all bytes so far: its CRC from a zero register is the register.
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x3);
  crc = SlicedUpdate(0, rest, 16);
  return SlicedUpdate(crc, p, count);
}

bool HasFolding() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return has;
}

// The same folding on 512-bit registers (four 128-bit lanes each, VPCLMULQDQ): four registers
// take 256 bytes per step; at the end they are folded into one 128-bit lane, and the 128-bit
// code finishes the rest.
#define KORV_WIDE_TARGET __attribute__((target("avx512f,vpclmulqdq,pclmul,sse2")))

KORV_WIDE_TARGET inline __m512i WideFold(__m512i x, __m512i k) {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x00),
                          _mm512_clmulepi64_epi128(x, k, 0x11));
}

KORV_WIDE_TARGET inline __m512i WideConstant(uint64_t low, uint64_t high) {
  return _mm512_set_epi64(int64_t(high), int64_t(low), int64_t(high), int64_t(low),
                          int64_t(high), int64_t(low), int64_t(high), int64_t(low));
}

KORV_WIDE_TARGET inline __m512i load(const uint8_t* q) { return _mm512_loadu_si512(q); }

KORV_WIDE_TARGET uint32_t WideFoldedUpdate(uint32_t crc, const uint8_t* p, size_t count) {
  const __m512i k2048 = WideConstant(FoldConstant(2048 + 32), FoldConstant(2048 - 32));
  const __m512i k512 = WideConstant(FoldConstant(512 + 32), FoldConstant(512 - 32));
  __m512i z0 = _mm512_xor_si512(
      load(p), _mm512_inserti32x4(_mm512_setzero_si512(), _mm_cvtsi32_si128(int(crc)), 0));
  __m512i z1 = load(p + 64), z2 = load(p + 128), z3 = load(p + 192);
  p += 256;
  count -= 256;
  while (count >= 256) {
    z0 = _mm512_xor_si512(WideFold(z0, k2048), load(p));
    z1 = _mm512_xor_si512(WideFold(z1, k2048), load(p + 64));
    z2 = _mm512_xor_si512(WideFold(z2, k2048), load(p + 128));
    z3 = _mm512_xor_si512(WideFold(z3, k2048), load(p + 192));
    p += 256;
    count -= 256;
  }
  z1 = _mm512_xor_si512(WideFold(z0, k512), z1);
  z2 = _mm512_xor_si512(WideFold(z1, k512), z2);
  z3 = _mm512_xor_si512(WideFold(z2, k512), z3);
  // Lanes 0-2 of z3 lie 384, 256 and 128 bits before lane 3.
  const __m128i k384 = _mm_set_epi64x(int64_t(FoldConstant(384 - 32)), int64_t(FoldConstant(384 + 32)));
  const __m128i k256 = _mm_set_epi64x(int64_t(FoldConstant(256 - 32)), int64_t(FoldConstant(256 + 32)));
  const __m128i k128 = _mm_set_epi64x(int64_t(FoldConstant(128 - 32)), int64_t(FoldConstant(128 + 32)));
  alignas(64) uint8_t lanes[64];
  _mm512_store_si512(lanes, z3);
  auto lane = [&](int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + 16 * i)); };
  __m128i x = _mm_xor_si128(Fold(lane(0), k384), Fold(lane(1), k256));
  x = _mm_xor_si128(x, Fold(lane(2), k128));
  x = _mm_xor_si128(x, lane(3));
  while (count >= 16) {
    x = _mm_xor_si128(Fold(x, k128), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    count -= 16;
  }
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
  crc = SlicedUpdate(0, rest, 16);
  return SlicedUpdate(crc, p, count);
}

bool HasWideFolding() {
  static const bool has = HasFolding() && __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("vpclmulqdq");
  return has;
}
#endif

}  // namespace

const uint32_t* const CrcTable = kTables.t[0];

const char* CrcPathName(CrcPath path) {
  switch (path) {
    case CrcPath::Fold128: return "fold128";
    case CrcPath::Fold512: return "fold512";
    default: return "tables";
  }
}

bool CrcPathSupported(CrcPath path) {
#if KORV_CRC_FOLDING
  if (path == CrcPath::Fold512) return HasWideFolding();
  if (path == CrcPath::Fold128) return HasFolding();
#endif
  return path == CrcPath::Tables;
}

CrcPath CrcPathFor(size_t count) {
#if KORV_CRC_FOLDING
  if (count >= 1024 && HasWideFolding()) return CrcPath::Fold512;
  if (count >= 256 && HasFolding()) return CrcPath::Fold128;
#endif
  (void)count;
  return CrcPath::Tables;
}

uint32_t Crc32UpdateOn(CrcPath path, uint32_t crc, const uint8_t* p, size_t count) {
#if KORV_CRC_FOLDING
  if (path == CrcPath::Fold512 && count >= 256 && HasWideFolding())
    return WideFoldedUpdate(crc, p, count);
  if (path == CrcPath::Fold128 && count >= 64 && HasFolding()) return FoldedUpdate(crc, p, count);
#endif
  (void)path;
  return SlicedUpdate(crc, p, count);
}

uint32_t Crc32Update(uint32_t crc, const uint8_t* p, size_t count) {
  return Crc32UpdateOn(CrcPathFor(count), crc, p, count);
}

}  // namespace unzip
