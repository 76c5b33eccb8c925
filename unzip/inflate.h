// Settings of the inflate decoder (inflate.cpp). Nothing in the program changes them; tests
// and the fuzz targets switch the fast loop off to compare it with symbol-at-a-time decoding.
#pragma once

namespace unzip {

// Root bits requested for the literal/length and distance tables of dynamic blocks.
extern int LiteralLookupBits;
extern int DistanceLookupBits;
// Decode runs of symbols on local copies of the bit reader while the input buffer cannot run
// dry (same results as decoding every symbol through NeedBits/DropBits).
extern bool InflateFastLoop;

}  // namespace unzip
