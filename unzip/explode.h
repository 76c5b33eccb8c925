// The explode decoder's pieces (method 6), for the engine and its tests: the format's symbol
// tables, the tree description reader, the four symbol loops and the lookup bits of the
// distance tree. DecodeImplodeStream itself is declared in engine.h.
#pragma once

#include <cstdint>

#include "unzip/engine.h"
#include "unzip/huffman.h"

namespace unzip {

// 64 entries each, indexed by the decoded symbol.
extern const uint16_t* const ImplodeLengthBase3;     // k + 3: three trees
extern const uint16_t* const ImplodeLengthBase2;     // k + 2: two trees
extern const uint16_t* const ImplodeDistanceBase8K;  // 128k + 1
extern const uint16_t* const ImplodeDistanceBase4K;  // 64k + 1
extern const uint16_t* const ImplodeExtraBits;       // 8 for symbol 63, else 0

// Root bits asked for the distance tree: 8 above 200000 compressed bytes, else 7.
int ImplodeDistanceLookupBits(int32_t compressedSize);

// Reads one compressed tree description from the input (byte by byte) into `count` code
// lengths; StatusBadData when it fills more or fewer.
DecodeStatus ReadTreeLengths(uint16_t* lengths, uint16_t count);

// The symbol loops. Bits counts are the root bit counts the builder returned.
DecodeStatus DecodeThreeTree8K(const DecodeEntry* literal, const DecodeEntry* length,
                               const DecodeEntry* distance, int literalBits, int lengthBits,
                               int distanceBits);
DecodeStatus DecodeThreeTree4K(const DecodeEntry* literal, const DecodeEntry* length,
                               const DecodeEntry* distance, int literalBits, int lengthBits,
                               int distanceBits);
DecodeStatus DecodeTwoTree8K(const DecodeEntry* length, const DecodeEntry* distance,
                             int lengthBits, int distanceBits);
DecodeStatus DecodeTwoTree4K(const DecodeEntry* length, const DecodeEntry* distance,
                             int lengthBits, int distanceBits);

}  // namespace unzip
