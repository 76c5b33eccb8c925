// Methods 2 to 5, reduced with compression factors 1 to 4: a probabilistic stage (each byte
// is coded by its index in the follower set of the byte before it, or as 8 plain bits) whose
// output is a byte stream of literals and DLE (0x90) escaped length/distance pairs.
//
// The decoder keeps its output ring in the first 16384 bytes of Window and flushes it whole
// every time it fills. The follower sets are one 32768-byte block per entry; a failed
// allocation is the platform's out-of-memory exception (std::bad_alloc), as for Window itself,
// raised before any input is read or output written. A method outside 2 to 5 (the driver
// passes none) is StatusUnsupported.
#include <array>
#include <memory>
#include <new>

#include "unzip/engine.h"
#include "unzip/ring_copy.h"

namespace unzip {
namespace {

constexpr unsigned ReduceRingSize = 16384;
constexpr int FollowerSetSize = 64;
constexpr int Dle = 144;

// Indexed by the compression factor (method - 1); entry 0 is unused.
constexpr uint8_t ReduceLengthMask[5] = {0, 127, 63, 31, 15};
constexpr uint8_t ReduceDistanceShift[5] = {0, 7, 6, 5, 4};
constexpr uint8_t ReduceDistanceMask[5] = {0, 1, 3, 7, 15};

constexpr std::array<uint8_t, 256> MakeFollowerIndexBits() {
  std::array<uint8_t, 256> bits{};
  bits[0] = 8;  // never used: an empty set is read as plain bytes
  for (int n = 1; n < 256; ++n) {
    int b = 1;
    while ((1 << b) < n) ++b;
    bits[n] = uint8_t(b);
  }
  return bits;
}
// FollowerIndexBits[n]: the bits needed to write n - 1 for a set of n followers, at least 1.
constexpr std::array<uint8_t, 256> FollowerIndexBits = MakeFollowerIndexBits();
static_assert(FollowerIndexBits[1] == 1 && FollowerIndexBits[2] == 1 &&
                  FollowerIndexBits[3] == 2 && FollowerIndexBits[5] == 3 &&
                  FollowerIndexBits[33] == 6 && FollowerIndexBits[64] == 6 &&
                  FollowerIndexBits[65] == 7 && FollowerIndexBits[255] == 8,
              "index widths");

using FollowerSet = uint16_t[FollowerSetSize];

inline unsigned ReadBits(unsigned n) {
  NeedBits(n);
  unsigned v = Engine.BitBuffer & BitMask[n];
  DropBits(n);
  return v;
}

// The sets that open a reduced entry, from byte value 255 down to 0: a 6-bit count, then
// that many 8-bit followers.
void ReadFollowerSets(FollowerSet* FollowerSets, uint8_t* FollowerCounts) {
  for (int j = 255; j >= 0; --j) {
    unsigned count = ReadBits(6);
    FollowerCounts[j] = uint8_t(count);
    for (unsigned i = 0; i < count; ++i) FollowerSets[j][i] = uint16_t(ReadBits(8));
  }
}

inline unsigned ReadSymbol(const FollowerSet* FollowerSets, const uint8_t* FollowerCounts,
                           unsigned last) {
  unsigned count = FollowerCounts[last];
  if (count == 0) return ReadBits(8);
  if (ReadBits(1)) return ReadBits(8);
  // At most 6 index bits for a count of at most 63: always inside the 64-entry set, whose
  // entries beyond the count are 0.
  return FollowerSets[last][ReadBits(FollowerIndexBits[count])];
}

bool FlushRing() { return FlushWindow(ReduceRingSize); }

}  // namespace

DecodeStatus DecodeReduceStream(int method) {
  if (method < 2 || method > 5) return StatusUnsupported;
  EngineState& e = Engine;
  e.EndOfInput = false;
  ResetInput();
  // Zero-filled; released on every way out.
  std::unique_ptr<FollowerSet[]> FollowerSets(new FollowerSet[256]());
  uint8_t FollowerCounts[256];
  const int factor = method - 1;
  const unsigned lengthMask = ReduceLengthMask[factor];
  const unsigned distanceShift = ReduceDistanceShift[factor];
  const unsigned distanceMask = ReduceDistanceMask[factor];

  ReadFollowerSets(FollowerSets.get(), FollowerCounts);

  RingOutput ring{e.Window, ReduceRingSize, 0, true};
  int state = 0;
  unsigned last = 0, v = 0, length = 0;
  int32_t remaining = e.UncompressedSize;
  while (remaining > 0 && !e.AbortFlag && !e.EndOfInput) {
    unsigned c = ReadSymbol(FollowerSets.get(), FollowerCounts, last);
    switch (state) {
      case 0:
        if (c == Dle) {
          state = 1;
        } else {
          if (!PutRingByte(ring, uint8_t(c), FlushRing)) return StatusWriteFailed;
          --remaining;
        }
        break;
      case 1:
        if (c == 0) {
          if (!PutRingByte(ring, Dle, FlushRing)) return StatusWriteFailed;
          --remaining;
          state = 0;
        } else {
          v = c;
          length = c & lengthMask;
          state = length == lengthMask ? 2 : 3;
        }
        break;
      case 2:
        length += c;
        state = 3;
        break;
      default: {
        unsigned matchLength = length + 3;
        unsigned distance = ((v >> distanceShift) & distanceMask) * 256 + c + 1;
        remaining -= int32_t(matchLength);
        if (!CopyRingMatch(ring, distance, matchLength, FlushRing)) return StatusWriteFailed;
        state = 0;
        break;
      }
    }
    last = c;
  }

  FollowerSets.reset();
  if (e.AbortFlag) return StatusAborted;
  if (!FlushWindow(ring.Pos)) return StatusWriteFailed;
  return e.EndOfInput ? StatusReadFailed : StatusOk;
}

}  // namespace unzip
