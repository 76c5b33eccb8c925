// The fast path of inflate (inflate_fast.cpp): packed decoding tables of its own, built from
// the same code lengths as a block's tables, and a symbol loop over them that runs while the
// input buffer and the window have room. inflate.cpp decodes everything else symbol at a time.
#pragma once

#include <cstdint>

namespace unzip {

// Root bits of the packed tables; longer codes go through one sub-table below the root.
constexpr int FastLiteralBits = 11;
constexpr int FastDistanceBits = 8;

// One 32-bit entry per index; the sub-tables follow the root in the same array. Codes that
// would need more sub-table room than this leave the block to symbol-at-a-time decoding.
struct FastTables {
  uint32_t Literal[(1 << FastLiteralBits) + 1024];
  uint32_t Distance[(1 << FastDistanceBits) + 768];
};

// Builds the packed tables from a block's code lengths (literal/length lengths, then the
// distance lengths). `literalBits` and `distanceBits` are the root bits of the block's own
// tables, as the builder returned them. False when the block cannot use the fast path.
bool BuildFastTables(FastTables& t, const uint16_t* literalLengths, unsigned literalCount,
                     const uint16_t* distanceLengths, unsigned distanceCount, int literalBits,
                     int distanceBits);

// True when the input buffer and the window leave room for the fast loop.
bool FastLoopHasRoom();

// Decodes symbols while there is room, and stops before the first symbol it leaves to the
// symbol-at-a-time path (the end of the block, an invalid code, or one near the end of the
// input buffer or the window). The engine's bit reader and WindowPos are left as the
// symbol-at-a-time path needs them to go on with that symbol.
void DecodeFastSymbols(const FastTables& t);

}  // namespace unzip
