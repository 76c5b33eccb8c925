// Inflate: decodes a deflated entry (RFC 1951 stored, fixed and dynamic blocks) into the
// engine's 32 KB ring Window, flushing each full window and the final partial one.
//
// Symbols are decoded one at a time through NeedBits/DropBits and the block's decode tables,
// which may reload the input. Most of them, though, go through the fast path of
// inflate_fast.cpp, which keeps packed tables of its own built from the same code lengths and
// runs while the input buffer and the window have room; it stops before the end of a block,
// an invalid code, and near the end of the input buffer or the window, and leaves those to the
// symbol-at-a-time path here. Reload points, BytesRead, EndOfInput timing and the bytes after
// the stream are the same either way; InflateFastLoop switches the fast path off to compare.
#include <cstring>

#include "unzip/deflate_codes.h"
#include "unzip/engine.h"
#include "unzip/huffman.h"
#include "unzip/inflate.h"
#include "unzip/inflate_fast.h"
#include "unzip/ring_copy.h"

namespace unzip {

int LiteralLookupBits = 9;
int DistanceLookupBits = 6;
bool InflateFastLoop = true;

namespace {

const uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                     11, 4, 12, 3, 13, 2, 14, 1, 15};

inline uint32_t LowBits(uint32_t v, unsigned n) { return v & ((1u << n) - 1); }

// Bits through the engine: may reload the input buffer (pumping messages, setting flags).
struct EngineBits {
  void Need(unsigned n) { NeedBits(n); }
  uint32_t Peek(unsigned n) const { return LowBits(Engine.BitBuffer, n); }
  void Drop(unsigned n) { DropBits(n); }
};

// Follows a code through the table levels. nullptr for an invalid code.
template <class Bits>
inline const DecodeEntry* Lookup(Bits& b, const DecodeEntry* table, unsigned bits) {
  b.Need(bits);
  const DecodeEntry* entry = table + b.Peek(bits);
  while (entry->Operation > OpLiteral) {
    if (entry->Operation == OpInvalid) return nullptr;
    b.Drop(entry->Bits);
    const unsigned n = entry->Operation - 16u;
    b.Need(n);
    entry = entry->SubTable + b.Peek(n);
  }
  b.Drop(entry->Bits);
  return entry;
}

inline unsigned ReadExtra(unsigned base, unsigned extra, EngineBits& b) {
  b.Need(extra);
  const unsigned v = base + b.Peek(extra);
  b.Drop(extra);
  return v;
}
enum SymbolKind { SymbolLiteral, SymbolEnd, SymbolMatch, SymbolBad };

struct BlockTables {
  const DecodeEntry* literal;
  const DecodeEntry* distance;  // nullptr: the block has no distance codes
  unsigned literalBits;
  unsigned distanceBits;
};

// Decodes one symbol: a literal (value), the end of the block, or a match (value = length,
// distance = the distance as the stream gives it, 1..32768).
template <class Bits>
inline SymbolKind DecodeSymbol(Bits& b, const BlockTables& t, unsigned& value,
                               unsigned& distance) {
  const DecodeEntry* entry = Lookup(b, t.literal, t.literalBits);
  if (!entry) return SymbolBad;
  if (entry->Operation == OpLiteral) {
    value = entry->Value;
    return SymbolLiteral;
  }
  if (entry->Operation == OpEndOfBlock) return SymbolEnd;
  value = ReadExtra(entry->Value, entry->Operation, b);
  if (!t.distance) return SymbolBad;
  entry = Lookup(b, t.distance, t.distanceBits);
  if (!entry) return SymbolBad;
  distance = ReadExtra(entry->Value, entry->Operation, b);
  return SymbolMatch;
}

// Symbol-at-a-time match copy, through the window's end with a flush when it gets there.
// False when the flush fails. The driver zero-fills the window, so the ring's memory itself
// gives the zeros before the first byte.
bool SlowMatch(unsigned length, unsigned distance) {
  EngineState& e = Engine;
  RingOutput ring{e.Window, WindowSize, e.WindowPos, false};
  const bool written = CopyRingMatch(ring, distance, length, [] { return FlushWindow(WindowSize); });
  e.WindowPos = uint16_t(ring.Pos);
  return written;
}

bool PutByte(uint8_t byte) {
  EngineState& e = Engine;
  e.Window[e.WindowPos++] = byte;
  if (e.WindowPos == WindowSize) {
    if (!FlushWindow(WindowSize)) return false;
    e.WindowPos = 0;
  }
  return true;
}

// Decodes the symbols of one block; `fast`, when not null, holds the packed tables of the
// block for the fast path.
DecodeStatus DecodeBlockSymbols(const DecodeEntry* literalTable, const DecodeEntry* distanceTable,
                                int32_t literalBits, int32_t distanceBits,
                                const FastTables* fast) {
  EngineState& e = Engine;
  const BlockTables t{literalTable, distanceTable, unsigned(literalBits), unsigned(distanceBits)};
  EngineBits slow;
  while (!e.AbortFlag && !e.EndOfInput) {
    // The fast path never reloads the input, so the flags are as they were.
    if (fast && FastLoopHasRoom()) DecodeFastSymbols(*fast);
    unsigned value, distance;
    switch (DecodeSymbol(slow, t, value, distance)) {
      case SymbolLiteral:
        if (!PutByte(uint8_t(value))) return StatusWriteFailed;
        break;
      case SymbolMatch:
        if (!SlowMatch(value, distance)) return StatusWriteFailed;
        break;
      case SymbolEnd:
        return StatusOk;
      case SymbolBad:
        return StatusBadData;
    }
  }
  return e.AbortFlag ? StatusAborted : StatusReadFailed;
}

unsigned ReadBits(unsigned n) {
  NeedBits(n);
  const unsigned v = LowBits(Engine.BitBuffer, n);
  DropBits(n);
  return v;
}

DecodeStatus CopyStoredBlock() {
  EngineState& e = Engine;
  DropBits(e.BitCount % 8u);
  const unsigned length = ReadBits(16);
  NeedBits(16);
  if (length != (~e.BitBuffer & 0xFFFFu)) return StatusBadData;
  DropBits(16);

  unsigned left = length;
  while (left && !e.AbortFlag && !e.EndOfInput) {
    // Whole bytes still in the bit buffer, then straight from the input buffer; a byte that
    // needs a reload goes through the bit reader, after which the flags are looked at again.
    uint8_t byte;
    if (e.BitCount >= 8 || e.InputPos > e.InputLast) {
      byte = uint8_t(ReadBits(8));
    } else {
      unsigned n = unsigned(e.InputLast - e.InputPos + 1);
      const unsigned room = WindowSize - e.WindowPos;
      if (n > left) n = left;
      if (n > room) n = room;
      std::memcpy(e.Window + e.WindowPos, e.InputBuffer + e.InputPos, n);
      e.InputPos = int16_t(e.InputPos + n);
      e.WindowPos = uint16_t(e.WindowPos + n - 1);
      left -= n - 1;
      byte = e.Window[e.WindowPos];
    }
    --left;
    if (!PutByte(byte)) return StatusWriteFailed;
  }
  if (e.AbortFlag) return StatusAborted;
  if (e.EndOfInput) return StatusReadFailed;
  return StatusOk;
}

// The packed tables of the fixed code never change: built on the first fixed block, kept for
// the process. nullptr when the fast path cannot take the fixed code.
const FastTables* FixedFastTables(int32_t literalBits, int32_t distanceBits) {
  static FastTables tables;
  static enum { NotBuilt, Usable, Unusable } state = NotBuilt;
  if (state == NotBuilt) {
    uint16_t lengths[288 + 30];
    for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    for (int s = 288; s < 288 + 30; ++s) lengths[s] = 5;
    state = BuildFastTables(tables, lengths, 288, lengths + 288, 30, literalBits, distanceBits)
                ? Usable
                : Unusable;
  }
  return state == Usable ? &tables : nullptr;
}

DecodeStatus DecodeFixedBlock() {
  uint16_t lengths[288];
  for (int s = 0; s < 144; ++s) lengths[s] = 8;
  for (int s = 144; s < 256; ++s) lengths[s] = 9;
  for (int s = 256; s < 280; ++s) lengths[s] = 7;
  for (int s = 280; s < 288; ++s) lengths[s] = 8;
  DecodeEntry* literal = nullptr;
  int32_t literalBits = 7;
  const BuildResult built =
      BuildDecodeTable(lengths, 288, 257, LengthBase, LengthExtraBits, literal, literalBits);
  if (built != BuildComplete) {
    if (built == BuildIncomplete) FreeDecodeTable(literal);
    return DecodeStatus(int(built));  // only an allocation failure: 3, StatusReadFailed
  }
  for (int s = 0; s < 30; ++s) lengths[s] = 5;
  DecodeEntry* distance = nullptr;
  int32_t distanceBits = 5;
  const BuildResult builtDistance =
      BuildDecodeTable(lengths, 30, 0, DistanceBase, DistanceExtraBits, distance, distanceBits);
  if (builtDistance != BuildComplete && builtDistance != BuildIncomplete) {
    FreeDecodeTable(literal);
    return StatusBadData;
  }
  const DecodeStatus status = DecodeBlockSymbols(
      literal, distance, literalBits, distanceBits,
      InflateFastLoop ? FixedFastTables(literalBits, distanceBits) : nullptr);
  FreeDecodeTable(literal);
  FreeDecodeTable(distance);
  return status;
}

// Reads the literal/length and distance code lengths of a dynamic block into lengths.
DecodeStatus ReadCodeLengths(uint16_t* lengths, unsigned total) {
  const unsigned codeCount = ReadBits(4) + 4;
  for (unsigned i = 0; i < codeCount; ++i) lengths[CodeLengthOrder[i]] = uint16_t(ReadBits(3));
  DecodeEntry* table = nullptr;
  int32_t bits = 7;
  const BuildResult built = BuildDecodeTable(lengths, 19, 19, nullptr, nullptr, table, bits);
  if (built == BuildIncomplete) FreeDecodeTable(table);
  if (built != BuildComplete || !table) return StatusBadData;

  std::memset(lengths, 0, 19 * sizeof(uint16_t));
  DecodeStatus status = StatusOk;
  unsigned position = 0;
  uint16_t previous = 0;
  while (position < total) {
    NeedBits(unsigned(bits));
    const DecodeEntry& entry = table[LowBits(Engine.BitBuffer, unsigned(bits))];
    DropBits(entry.Bits);
    const unsigned symbol = entry.Value;
    if (symbol < 16) {
      previous = uint16_t(symbol);
      lengths[position++] = previous;
      continue;
    }
    unsigned count;
    uint16_t stored;
    if (symbol == 16) {
      count = 3 + ReadBits(2);
      stored = previous;
    } else if (symbol == 17) {
      count = 3 + ReadBits(3);
      stored = previous = 0;
    } else {
      count = 11 + ReadBits(7);
      stored = previous = 0;
    }
    if (position + count > total) {
      // Status 1 for a 16 or 17, 4 for an 18: the numbers this decoder has always given here,
      // which the entry's callers see. Every non-zero status fails the entry alike; the 1 is
      // no CRC finding, and nothing tells it from one (the driver deletes the output either
      // way), so the old numbers are kept rather than one made up for the two cases.
      status = symbol == 18 ? StatusBadData : StatusBadCrc;
      break;
    }
    while (count--) lengths[position++] = stored;
  }
  FreeDecodeTable(table);
  return status;
}

DecodeStatus DecodeDynamicBlock() {
  const unsigned literalCount = ReadBits(5) + 257;
  const unsigned distanceCount = ReadBits(5) + 1;
  uint16_t lengths[320] = {};
  // The code-length code's own lengths use the first 19 entries; ReadCodeLengths clears them.
  const DecodeStatus read = ReadCodeLengths(lengths, literalCount + distanceCount);
  if (read != StatusOk) return read;

  DecodeEntry* literal = nullptr;
  int32_t literalBits = LiteralLookupBits;
  const BuildResult built = BuildDecodeTable(lengths, literalCount, 257, LengthBase,
                                             LengthExtraBits, literal, literalBits);
  if (built == BuildIncomplete) FreeDecodeTable(literal);
  if (built != BuildComplete || !literal) return StatusBadData;

  DecodeEntry* distance = nullptr;
  int32_t distanceBits = DistanceLookupBits;
  const BuildResult builtDistance =
      BuildDecodeTable(lengths + literalCount, distanceCount, 0, DistanceBase, DistanceExtraBits,
                       distance, distanceBits);
  if (builtDistance != BuildComplete && builtDistance != BuildIncomplete) {
    FreeDecodeTable(literal);
    return StatusBadData;
  }
  FastTables fast;
  const bool fastUsable = InflateFastLoop &&
                          BuildFastTables(fast, lengths, literalCount, lengths + literalCount,
                                          distanceCount, literalBits, distanceBits);
  const DecodeStatus status = DecodeBlockSymbols(literal, distance, literalBits, distanceBits,
                                                 fastUsable ? &fast : nullptr);
  FreeDecodeTable(literal);
  FreeDecodeTable(distance);
  return status;
}

DecodeStatus DecodeDeflateBlock(bool& isLast) {
  isLast = ReadBits(1) != 0;
  switch (ReadBits(2)) {
    case 0:
      return CopyStoredBlock();
    case 1:
      return DecodeFixedBlock();
    case 2:
      return DecodeDynamicBlock();
    default:
      return StatusBadData;
  }
}

}  // namespace

DecodeStatus DecodeDeflateStream() {
  ResetInput();
  Engine.WindowPos = 0;
  bool isLast = false;
  do {
    const DecodeStatus status = DecodeDeflateBlock(isLast);
    if (status != StatusOk) return status;
  } while (!isLast);
  return FlushWindow(Engine.WindowPos) ? StatusOk : StatusWriteFailed;
}

}  // namespace unzip
