// Little-endian word loads for the hot loops (inflate's bit buffer, the CRC's slices): one
// unaligned load each, byte-swapped only on a big-endian machine.
#pragma once

#include <cstdint>
#include <cstring>

namespace unzip {

template <typename Word>
inline Word LoadLe(const uint8_t* p) {
  static_assert(sizeof(Word) == 4 || sizeof(Word) == 8, "32- or 64-bit words");
  Word v;
  std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  if constexpr (sizeof(Word) == 4) v = __builtin_bswap32(v);
  else v = __builtin_bswap64(v);
#endif
  return v;
}

inline uint32_t LoadLe32(const uint8_t* p) { return LoadLe<uint32_t>(p); }
inline uint64_t LoadLe64(const uint8_t* p) { return LoadLe<uint64_t>(p); }

}  // namespace unzip
