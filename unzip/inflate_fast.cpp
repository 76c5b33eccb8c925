// Inflate's fast path: packed decoding tables and the symbol loop that uses them.
//
// Table entries are 32 bits and say everything a symbol needs in one load:
//   literal        bit 31; bits 16..23 the byte; bits 0..7 the code length
//   length/distance  bits 16..31 the base value; bits 8..11 the code length; bits 0..7 the
//                  code length plus the extra bits, all that the symbol takes from the input
//   sub-table link Exceptional | SubTableLink; bits 16..30 where the sub-table starts in the
//                  array; bits 8..11 its index bits (taken above the root bits)
//   anything else  Exceptional alone: the end of the block or an invalid code, both left to
//                  the symbol-at-a-time path
// Entries in a sub-table count the root bits in their lengths, so every entry is used alike.
//
// The loop reads the input through a 64-bit bit buffer refilled with one 8-byte load, without
// a branch, looks each symbol's root entry up while the one before is still being used, and
// writes straight into the window. It runs only while the input buffer holds 16 more bytes
// (the two refills of one round) and leaves the window's last bytes, and any match that would
// come within 16 bytes of its end, to the slow path; so it never reloads the input nor
// flushes the window.
//
// What the engine's reader would have done is reproduced on the way out. NeedBits fetches
// whole bytes, and only as far as a request goes; every symbol starts with a request for the
// root bits of its block's literal/length table, and every request a symbol makes reaches at
// most that far past the symbol's end (see BuildFastTables). So when the loop stops at a
// symbol boundary, handing the reader back with only the bytes that the consumed bits touched
// changes nothing that can be seen: the next request, which the symbol-at-a-time path makes
// at once, fetches the very bytes the engine's reader would have held, and none of them lies
// beyond the input buffer, so no reload comes earlier or later.
#include "unzip/inflate_fast.h"

#include <algorithm>
#include <cstring>

#include "unzip/deflate_codes.h"
#include "unzip/engine.h"
#include "unzip/load_le.h"
#include "unzip/ring_copy.h"

namespace unzip {
namespace {

constexpr uint32_t LiteralFlag = 0x80000000u;
constexpr uint32_t Exceptional = 0x8000u;
constexpr uint32_t SubTableLink = 0x4000u;

constexpr int MaxDeflateCodeLength = 15;
// Bytes the loop wants ahead of it in the input buffer; the last window position at which it
// starts an iteration (three literals, the window's last byte left to the slow path, which
// flushes when it writes it); the room a match needs after it for the overshoot of wide stores.
constexpr int InputMargin = 16;
constexpr unsigned PosLimit = WindowSize - 4;
constexpr unsigned MatchSlack = 16;

uint32_t LiteralEntry(unsigned symbol, unsigned length) {
  if (symbol < 256) return LiteralFlag | (symbol << 16) | length;
  if (symbol == 256) return Exceptional;
  const unsigned k = symbol - 257;
  if (LengthExtraBits[k] > 5) return Exceptional;  // symbols 286 and 287
  return (uint32_t(LengthBase[k]) << 16) | (length << 8) | (length + LengthExtraBits[k]);
}

uint32_t DistanceEntry(unsigned symbol, unsigned length) {
  if (DistanceExtraBits[symbol] > 13) return Exceptional;  // codes 30 and 31
  return (uint32_t(DistanceBase[symbol]) << 16) | (length << 8) |
         (length + DistanceExtraBits[symbol]);
}

struct ByteReversal {
  uint8_t v[256];
  constexpr ByteReversal() : v() {
    for (unsigned b = 0; b < 256; ++b)
      for (unsigned i = 0; i < 8; ++i)
        if (b & (1u << i)) v[b] |= uint8_t(0x80u >> i);
  }
};
constexpr ByteReversal kReversed{};

// The low `length` bits of code in reverse order (length 1..15): deflate sends a code's
// first bit first, so the reversed code is the table index.
inline uint32_t Reversed(uint32_t code, unsigned length) {
  const uint32_t r = (uint32_t(kReversed.v[code & 0xFF]) << 8) | kReversed.v[(code >> 8) & 0xFF];
  return r >> (16 - length);
}

// Fills `table` (capacity entries: the root of rootBits, then the sub-tables) for a canonical
// code. Spare patterns of an incomplete code stay Exceptional. False for a length above 15,
// an over-subscribed set, or sub-tables that do not fit.
template <class EntryOf>
bool BuildPacked(uint32_t* table, unsigned capacity, unsigned rootBits, const uint16_t* lengths,
                 unsigned count, EntryOf entryOf) {
  unsigned perLength[MaxDeflateCodeLength + 1] = {};
  for (unsigned s = 0; s < count; ++s) {
    if (lengths[s] > MaxDeflateCodeLength) return false;
    ++perLength[lengths[s]];
  }
  perLength[0] = 0;
  unsigned next[MaxDeflateCodeLength + 1] = {};
  unsigned code = 0;
  for (unsigned len = 1; len <= unsigned(MaxDeflateCodeLength); ++len) {
    code = (code + perLength[len - 1]) << 1;
    next[len] = code;
    if (code + perLength[len] > (1u << len)) return false;
  }

  const unsigned rootSize = 1u << rootBits;
  std::fill(table, table + rootSize, Exceptional);
  struct LongCode {
    uint16_t reversed;
    uint16_t symbol;
    uint8_t length;
  };
  LongCode longCodes[288 + 32];
  unsigned longCount = 0;
  for (unsigned s = 0; s < count; ++s) {
    const unsigned len = lengths[s];
    if (len == 0) continue;
    const uint32_t reversed = Reversed(next[len]++, len);
    if (len <= rootBits) {
      const uint32_t entry = entryOf(s, len);
      for (unsigned i = reversed; i < rootSize; i += 1u << len) table[i] = entry;
    } else {
      longCodes[longCount++] = {uint16_t(reversed), uint16_t(s), uint8_t(len)};
    }
  }

  // Each root index with longer codes below it gets one sub-table, wide enough for the
  // longest of them: first the widths are gathered in the root entries, then the sub-tables
  // are placed after the root.
  for (unsigned i = 0; i < longCount; ++i) {
    uint32_t& link = table[longCodes[i].reversed & (rootSize - 1)];
    const unsigned width = longCodes[i].length - rootBits;
    if (!(link & SubTableLink) || ((link >> 8) & 0xF) < width)
      link = Exceptional | SubTableLink | (width << 8);
  }
  unsigned used = rootSize;
  for (unsigned i = 0; i < longCount; ++i) {
    uint32_t& link = table[longCodes[i].reversed & (rootSize - 1)];
    if (link >> 16) continue;
    const unsigned size = 1u << ((link >> 8) & 0xF);
    if (used + size > capacity) return false;
    std::fill(table + used, table + used + size, Exceptional);
    link |= used << 16;
    used += size;
  }
  for (unsigned i = 0; i < longCount; ++i) {
    const LongCode& c = longCodes[i];
    const uint32_t link = table[c.reversed & (rootSize - 1)];
    const unsigned start = link >> 16, size = 1u << ((link >> 8) & 0xF);
    const uint32_t entry = entryOf(c.symbol, c.length);
    for (unsigned j = c.reversed >> rootBits; j < size; j += 1u << (c.length - rootBits))
      table[start + j] = entry;
  }
  return true;
}

inline uint64_t LowBits(uint64_t v, unsigned n) { return v & ((uint64_t(1) << n) - 1); }

// Multiples of distances 2..7 that are at least 8: a periodic match copies 8 bytes at a time
// from that far back once its first 8 bytes are in place.
constexpr uint8_t PeriodStep[8] = {0, 0, 8, 9, 8, 10, 12, 14};

// The match copy of the loop: pos + length + MatchSlack stays inside the window, so the copy may
// store whole 8- and 16-byte words past the match's end; the 16 bytes there (history, or the
// zeros before the first byte) are put back afterwards.
inline void CopyFastMatch(uint8_t* window, unsigned pos, unsigned length, unsigned distance) {
  uint8_t* const dst = window + pos;
  uint8_t after[16];
  std::memcpy(after, dst + length, 16);
  const unsigned src = (pos - distance) & (WindowSize - 1);
  if (src < pos) {
    if (distance >= 16) {
      const uint8_t* s = dst - distance;
      for (unsigned i = 0; i < length; i += 16) Copy16(dst + i, s + i);
    } else if (distance >= 8) {
      for (unsigned i = 0; i < length; i += 8) Copy8(dst + i, dst + i - distance);
    } else if (distance == 1) {
      const uint64_t v = dst[-1] * 0x0101010101010101ull;
      for (unsigned i = 0; i < length; i += 8) std::memcpy(dst + i, &v, 8);
    } else {
      for (unsigned i = 0; i < 8; ++i) dst[i] = dst[int(i) - int(distance)];
      const unsigned step = PeriodStep[distance];
      for (unsigned i = 8; i < length; i += 8) Copy8(dst + i, dst + i - step);
    }
  } else if (src > pos) {
    // The source lies ahead, in the previous pass over the window: a forward copy reads
    // every byte before anything overwrites it.
    if (src + length + 16 <= WindowSize) {
      const uint8_t* s = window + src;
      for (unsigned i = 0; i < length; i += 16) Copy16(dst + i, s + i);
    } else {
      // Up to the window's end, then from its start.
      unsigned first = WindowSize - src;
      if (first > length) first = length;
      if (src - pos >= 8)
        CopyApart(dst, window + src, first);
      else
        for (unsigned i = 0; i < first; ++i) dst[i] = window[src + i];
      if (length > first) CopyMatchBytes(dst + first, pos + first, length - first);
    }
  }
  // src == pos (distance 32768): every byte is copied onto itself.
  std::memcpy(dst + length, after, 16);
}

}  // namespace

bool BuildFastTables(FastTables& t, const uint16_t* literalLengths, unsigned literalCount,
                     const uint16_t* distanceLengths, unsigned distanceCount, int literalBits,
                     int distanceBits) {
  // The hand-back on the way out needs every request of a symbol to reach no further past
  // the symbol's end than the root request of the next symbol. Sub-tables of the engine's
  // tables are never wider than their root, so the requests of a literal/length code always
  // do; those of a distance code reach at most distanceBits - 1 past its end.
  if (distanceBits > literalBits + 1) return false;
  if (literalCount > 288 || distanceCount > 32) return false;
  return BuildPacked(t.Literal, sizeof t.Literal / sizeof t.Literal[0], FastLiteralBits,
                     literalLengths, literalCount, LiteralEntry) &&
         BuildPacked(t.Distance, sizeof t.Distance / sizeof t.Distance[0], FastDistanceBits,
                     distanceLengths, distanceCount, DistanceEntry);
}

bool FastLoopHasRoom() {
  const EngineState& e = Engine;
  return e.InputLast - e.InputPos >= InputMargin - 1 && e.WindowPos <= PosLimit;
}

namespace {

// The loop, inlined into one plain copy and one compiled for processors with BMI2, whose
// shifts by a register and bit-field extraction save a few instructions per symbol.
__attribute__((always_inline)) inline void FastLoop(const FastTables& t) {
  EngineState& e = Engine;
  const uint8_t* const start = e.InputBuffer + e.InputPos;
  const uint8_t* const end = e.InputBuffer + e.InputLast + 1;
  if (end - start < InputMargin || e.WindowPos > PosLimit) return;
  const uint8_t* const ipLimit = end - InputMargin;
  const uint8_t* ip = start;
  uint8_t* const window = e.Window;
  const uint32_t* const literal = t.Literal;
  const uint32_t* const distances = t.Distance;
  constexpr uint64_t literalMask = (1u << FastLiteralBits) - 1;
  constexpr uint64_t distanceMask = (1u << FastDistanceBits) - 1;

  unsigned pos = e.WindowPos;
  const unsigned count0 = e.BitCount;
  const uint32_t buffer0 = e.BitBuffer;
  uint64_t bits = buffer0;  // bits above `left` are zero or already the stream's next bits
  unsigned left = count0;
  unsigned back = 0;  // bits of a match taken before it was left to the slow path

#define KORV_REFILL()                     \
  do {                                    \
    bits |= LoadLe64(ip) << left;           \
    ip += (63 - left) >> 3;               \
    left |= 56;                           \
  } while (0)
#define KORV_CONSUME(entry)      \
  do {                           \
    bits >>= (entry) & 0xFF;     \
    left -= (entry) & 0xFF;      \
  } while (0)

  // Each way round the loop leaves the next symbol's root entry looked up (`next`), from at
  // least 11 valid bits; the refill at the top only adds bits above them.
  KORV_REFILL();
  uint32_t next = literal[bits & literalMask];
  for (;;) {
    if (ip > ipLimit || pos > PosLimit) break;
    KORV_REFILL();
    // At least 56 bits: up to three literals of the root (11 bits each), or two and a
    // length (20 bits with its extra bits), without another refill.
    uint32_t entry = next;
    if (entry & LiteralFlag) {
      KORV_CONSUME(entry);
      window[pos++] = uint8_t(entry >> 16);
      entry = literal[bits & literalMask];
      if (entry & LiteralFlag) {
        KORV_CONSUME(entry);
        window[pos++] = uint8_t(entry >> 16);
        entry = literal[bits & literalMask];
        if (entry & LiteralFlag) {
          KORV_CONSUME(entry);
          window[pos++] = uint8_t(entry >> 16);
          next = literal[bits & literalMask];
          continue;
        }
      }
    }
    if (entry & Exceptional) {
      if (!(entry & SubTableLink)) break;
      entry = literal[(entry >> 16) +
                      unsigned(LowBits(bits >> FastLiteralBits, (entry >> 8) & 0xF))];
      if (entry & LiteralFlag) {
        KORV_CONSUME(entry);
        window[pos++] = uint8_t(entry >> 16);
        next = literal[bits & literalMask];
        continue;
      }
      if (entry & Exceptional) break;
    }
    const unsigned lengthUsed = entry & 0xFF;
    const unsigned length =
        (entry >> 16) + unsigned(LowBits(bits, lengthUsed) >> ((entry >> 8) & 0xF));
    KORV_CONSUME(entry);
    // At least 14 bits are left, enough for the distance root: looked up before the refill,
    // which only adds bits above them, so the lookup does not wait for it.
    entry = distances[bits & distanceMask];
    KORV_REFILL();
    if (entry & Exceptional) {
      if (entry & SubTableLink)
        entry = distances[(entry >> 16) +
                          unsigned(LowBits(bits >> FastDistanceBits, (entry >> 8) & 0xF))];
      if (entry & Exceptional) {
        back = lengthUsed;
        break;
      }
    }
    if (pos + length + MatchSlack > WindowSize) {
      back = lengthUsed;  // a match that runs up to the window's end: the slow path copies it
      break;
    }
    const unsigned distance =
        (entry >> 16) + unsigned(LowBits(bits, entry & 0xFF) >> ((entry >> 8) & 0xF));
    KORV_CONSUME(entry);
    next = literal[bits & literalMask];
    CopyFastMatch(window, pos, length, distance);
    pos += length;
  }
#undef KORV_REFILL
#undef KORV_CONSUME

  // Hand the reader back at the symbol boundary: bits consumed since the start, counted from
  // the first bit BitBuffer held; whole bytes fetched only as far as those bits reach.
  const uint64_t consumed = count0 + 8 * uint64_t(ip - start) - left - back;
  if (consumed <= count0) {
    e.BitBuffer = uint32_t(uint64_t(buffer0) >> consumed);
    e.BitCount = uint8_t(count0 - consumed);
  } else {
    const uint64_t taken = consumed - count0;
    const unsigned offset = unsigned(taken & 7);
    const int32_t byte = int32_t(taken >> 3);
    e.BitBuffer = offset ? uint32_t(start[byte] >> offset) : 0u;
    e.BitCount = uint8_t(offset ? 8 - offset : 0);
    e.InputPos = int16_t(e.InputPos + byte + (offset ? 1 : 0));
  }
  e.WindowPos = uint16_t(pos);
}

void FastLoopPlain(const FastTables& t) { FastLoop(t); }

#if defined(__x86_64__)
__attribute__((target("bmi,bmi2"))) void FastLoopBmi2(const FastTables& t) { FastLoop(t); }

bool HasBmi2() {
  static const bool has = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  return has;
}
#endif

}  // namespace

void DecodeFastSymbols(const FastTables& t) {
#if defined(__x86_64__)
  if (HasBmi2()) return FastLoopBmi2(t);
#endif
  FastLoopPlain(t);
}

}  // namespace unzip
