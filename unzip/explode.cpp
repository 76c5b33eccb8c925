// Explode: decodes entries of ZIP method 6 (imploded). A sliding dictionary of 4K or 8K whose
// match lengths, high distance bits and (with three trees) literal bytes are sent as prefix
// codes; the code lengths of each tree come first, in a compressed description. Flag bit 1 of
// the entry picks the dictionary size, flag bit 2 the number of trees.
//
// The trees are decoded through tables made by BuildDecodeTable, indexed with the complement
// of the input bits (the format sends every code bit inverted against the canonical code).
// Output goes into the engine's 32 KB Window, used as a ring whatever the dictionary size, and
// out through FlushWindow.
#include "unzip/explode.h"

#include <cstring>

#include "unzip/engine.h"
#include "unzip/huffman.h"
#include "unzip/ring_copy.h"

namespace unzip {
namespace {

// Per-symbol tables of the format, indexed by the decoded symbol 0..63.
template <int Scale, int Offset>
struct LinearTable {
  uint16_t v[64];
  constexpr LinearTable() : v() {
    for (int k = 0; k < 64; ++k) v[k] = uint16_t(Scale * k + Offset);
  }
};
constexpr LinearTable<1, 3> kLengthBase3;
constexpr LinearTable<1, 2> kLengthBase2;
constexpr LinearTable<128, 1> kDistanceBase8K;
constexpr LinearTable<64, 1> kDistanceBase4K;
struct ExtraBitsTable {
  uint16_t v[64];
  constexpr ExtraBitsTable() : v() { v[63] = 8; }
};
constexpr ExtraBitsTable kExtraBits;

}  // namespace

const uint16_t* const ImplodeLengthBase3 = kLengthBase3.v;
const uint16_t* const ImplodeLengthBase2 = kLengthBase2.v;
const uint16_t* const ImplodeDistanceBase8K = kDistanceBase8K.v;
const uint16_t* const ImplodeDistanceBase4K = kDistanceBase4K.v;
const uint16_t* const ImplodeExtraBits = kExtraBits.v;

int ImplodeDistanceLookupBits(int32_t compressedSize) { return compressedSize > 200000 ? 8 : 7; }

DecodeStatus ReadTreeLengths(uint16_t* lengths, uint16_t count) {
  const unsigned pairs = unsigned(ReadInputByte()) + 1;
  unsigned filled = 0;
  for (unsigned i = 0; i < pairs; ++i) {
    const unsigned byte = ReadInputByte();
    const uint16_t length = uint16_t((byte & 0x0F) + 1);
    const unsigned repeat = (byte >> 4) + 1;
    if (filled + repeat > count) return StatusBadData;
    for (unsigned r = 0; r < repeat; ++r) lengths[filled++] = length;
  }
  return filled == count ? StatusOk : StatusBadData;
}

namespace {

// The engine's bit reader, held in locals for the symbol loop: Window writes may alias the
// engine record, so the compiler could not keep its fields in registers. Pulls whole bytes
// exactly as NeedBits does (never more than the request needs) and hands the state back to
// the engine around every refill and when the loop ends.
class LocalBits {
 public:
  LocalBits() { Load(); }
  void Store() const {
    Engine.BitBuffer = buf_;
    Engine.BitCount = uint8_t(count_);
    Engine.InputPos = int16_t(pos_);
  }
  bool Halted() const { return halted_; }

  inline void Need(unsigned n) {
    while (count_ < n) {
      if (pos_ > last_) Refill();
      buf_ |= uint32_t(Engine.InputBuffer[pos_++]) << count_;
      count_ += 8;
    }
  }
  inline void Drop(unsigned n) {
    buf_ >>= n;
    count_ -= n;
  }
  inline uint32_t Peek() const { return buf_; }

 private:
  void Load() {
    buf_ = Engine.BitBuffer;
    count_ = Engine.BitCount;
    pos_ = Engine.InputPos;
    last_ = Engine.InputLast;
    halted_ = Engine.AbortFlag || Engine.EndOfInput;
  }
  void Refill() {
    Store();
    RefillInput();
    Load();
  }

  uint32_t buf_;
  unsigned count_;
  int32_t pos_;
  int32_t last_;
  bool halted_;
};

// Decodes one tree symbol; nullptr when the code is invalid. Every level is indexed with the
// complemented input bits.
inline const DecodeEntry* DecodeSymbol(LocalBits& in, const DecodeEntry* table, unsigned bits,
                                       uint32_t mask) {
  in.Need(bits);
  const DecodeEntry* e = table + (~in.Peek() & mask);
  while (e->Operation > OpLiteral) {
    if (e->Operation == OpInvalid) return nullptr;
    in.Drop(e->Bits);
    const unsigned more = e->Operation - 16u;
    in.Need(more);
    e = e->SubTable + (~in.Peek() & BitMask[more]);
  }
  in.Drop(e->Bits);
  return e;
}

struct Trees {
  const DecodeEntry* literal;
  const DecodeEntry* length;
  const DecodeEntry* distance;
  int literalBits;
  int lengthBits;
  int distanceBits;
};

// The symbol loop of every variant; ThreeTrees and LowDistanceBits (7 for 8K, 6 for 4K) are
// all that tells them apart.
template <bool ThreeTrees, unsigned LowDistanceBits>
DecodeStatus DecodeSymbols(const Trees& t) {
  Engine.BitBuffer = 0;
  Engine.BitCount = 0;
  LocalBits in;
  const auto flush = [] { return FlushWindow(WindowSize); };
  RingOutput ring{Engine.Window, WindowSize, 0, true};
  const uint32_t literalMask = ThreeTrees ? BitMask[t.literalBits] : 0;
  const uint32_t lengthMask = BitMask[t.lengthBits];
  const uint32_t distanceMask = BitMask[t.distanceBits];
  int32_t remaining = Engine.UncompressedSize;
  DecodeStatus status = StatusOk;

  while (remaining > 0 && !in.Halted()) {
    in.Need(1);
    const bool literal = in.Peek() & 1;
    in.Drop(1);
    if (literal) {
      --remaining;
      uint8_t byte;
      if (ThreeTrees) {
        const DecodeEntry* e = DecodeSymbol(in, t.literal, unsigned(t.literalBits), literalMask);
        if (!e) {
          status = StatusBadData;
          break;
        }
        byte = uint8_t(e->Value);
      } else {
        in.Need(8);
        byte = uint8_t(in.Peek());
        in.Drop(8);
      }
      if (!PutRingByte(ring, byte, flush)) {
        status = StatusWriteFailed;
        break;
      }
      continue;
    }

    in.Need(LowDistanceBits);
    const uint32_t low = in.Peek() & BitMask[LowDistanceBits];
    in.Drop(LowDistanceBits);
    const DecodeEntry* d = DecodeSymbol(in, t.distance, unsigned(t.distanceBits), distanceMask);
    if (!d) {
      status = StatusBadData;
      break;
    }
    const DecodeEntry* l = DecodeSymbol(in, t.length, unsigned(t.lengthBits), lengthMask);
    if (!l) {
      status = StatusBadData;
      break;
    }
    uint32_t length = l->Value;
    if (l->Operation != 0) {
      in.Need(8);
      length += in.Peek() & 0xFF;
      in.Drop(8);
    }
    remaining -= int32_t(length);

    if (!CopyRingMatch(ring, d->Value + low, length, flush)) {
      status = StatusWriteFailed;
      break;
    }
  }
  in.Store();

  if (status != StatusOk) return status;
  if (Engine.AbortFlag) return StatusAborted;
  if (!FlushWindow(ring.Pos)) return StatusWriteFailed;
  return Engine.EndOfInput ? StatusReadFailed : StatusOk;
}

// Reads one tree description and builds its table; StatusBadData for a description that does
// not fill the tree exactly or lengths that do not form a complete code. On StatusOk the
// caller owns *table.
DecodeStatus ReadTree(uint16_t* lengths, uint16_t symbols, uint16_t simple, const uint16_t* base,
                      const uint16_t* extra, DecodeEntry** table, int* bits) {
  *table = nullptr;
  if (ReadTreeLengths(lengths, symbols) != StatusOk) return StatusBadData;
  int32_t lookup = *bits;
  DecodeEntry* root = nullptr;
  const BuildResult result = BuildDecodeTable(lengths, symbols, simple, base, extra, root, lookup);
  if (result == BuildComplete) {
    *table = root;
    *bits = lookup;
    return StatusOk;
  }
  if (result == BuildIncomplete) FreeDecodeTable(root);
  return StatusBadData;
}

}  // namespace

DecodeStatus DecodeThreeTree8K(const DecodeEntry* literal, const DecodeEntry* length,
                               const DecodeEntry* distance, int literalBits, int lengthBits,
                               int distanceBits) {
  return DecodeSymbols<true, 7>({literal, length, distance, literalBits, lengthBits, distanceBits});
}

DecodeStatus DecodeThreeTree4K(const DecodeEntry* literal, const DecodeEntry* length,
                               const DecodeEntry* distance, int literalBits, int lengthBits,
                               int distanceBits) {
  return DecodeSymbols<true, 6>({literal, length, distance, literalBits, lengthBits, distanceBits});
}

DecodeStatus DecodeTwoTree8K(const DecodeEntry* length, const DecodeEntry* distance,
                             int lengthBits, int distanceBits) {
  return DecodeSymbols<false, 7>({nullptr, length, distance, 0, lengthBits, distanceBits});
}

DecodeStatus DecodeTwoTree4K(const DecodeEntry* length, const DecodeEntry* distance,
                             int lengthBits, int distanceBits) {
  return DecodeSymbols<false, 6>({nullptr, length, distance, 0, lengthBits, distanceBits});
}

DecodeStatus DecodeImplodeStream() {
  ResetInput();
  const bool bigDictionary = (Engine.EntryFlags & 2) != 0;
  const bool threeTrees = (Engine.EntryFlags & 4) != 0;
  int literalBits = 9;
  int lengthBits = 7;
  int distanceBits = ImplodeDistanceLookupBits(Engine.CompressedSize);

  uint16_t lengths[256];
  DecodeEntry* literal = nullptr;
  DecodeEntry* length = nullptr;
  DecodeEntry* distance = nullptr;
  DecodeStatus status = StatusOk;
  if (threeTrees)
    status = ReadTree(lengths, 256, 256, nullptr, nullptr, &literal, &literalBits);
  if (status == StatusOk)
    status = ReadTree(lengths, 64, 0, threeTrees ? ImplodeLengthBase3 : ImplodeLengthBase2,
                      ImplodeExtraBits, &length, &lengthBits);
  if (status == StatusOk)
    status = ReadTree(lengths, 64, 0, bigDictionary ? ImplodeDistanceBase8K : ImplodeDistanceBase4K,
                      ImplodeExtraBits, &distance, &distanceBits);

  if (status == StatusOk) {
    if (threeTrees)
      status = bigDictionary
                   ? DecodeThreeTree8K(literal, length, distance, literalBits, lengthBits, distanceBits)
                   : DecodeThreeTree4K(literal, length, distance, literalBits, lengthBits, distanceBits);
    else
      status = bigDictionary ? DecodeTwoTree8K(length, distance, lengthBits, distanceBits)
                             : DecodeTwoTree4K(length, distance, lengthBits, distanceBits);
  }
  FreeDecodeTable(distance);
  FreeDecodeTable(length);
  FreeDecodeTable(literal);
  return status;
}

}  // namespace unzip
