// Inflate: decodes a deflated entry (RFC 1951 stored, fixed and dynamic blocks) into the
// engine's 32 KB ring Window, flushing each full window and the final partial one.
//
// Speed without changing what can be observed. Symbol-at-a-time decoding goes through
// NeedBits/DropBits and may reload the input. While the input buffer holds at least 8 more
// bytes and the window has room for the longest match, a fast loop decodes on local state
// with a 64-bit bit buffer refilled 8 bytes at a time; it keeps count of how far NeedBits
// would have fetched, and on leaving puts back exactly the input position and bit buffer
// that symbol-at-a-time decoding would have left, so the reload points, BytesRead,
// EndOfInput timing and the bytes after the stream are the same. Between reloads the abort
// and end-of-input flags cannot change, so the fast loop tests them once when it starts.
#include <cstring>

#include "unzip/engine.h"
#include "unzip/huffman.h"
#include "unzip/inflate.h"

namespace unzip {

int LiteralLookupBits = 9;
int DistanceLookupBits = 6;
bool InflateFastLoop = true;

namespace {

const uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                     11, 4, 12, 3, 13, 2, 14, 1, 15};
// Symbols 257..287; 286 and 287 carry extra-bit count 99, which makes them invalid codes.
const uint16_t LengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19, 23, 27, 31,
                                 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0, 0};
const uint16_t LengthExtraBits[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                      3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
// Distance codes 0..31; 30 and 31 are invalid codes.
const uint16_t DistanceBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,
                                   17,   25,   33,   49,   65,   97,    129,   193,
                                   257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                   4097, 6145, 8193, 12289, 16385, 24577, 0,  0};
const uint16_t DistanceExtraBits[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                        7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 99, 99};

constexpr unsigned MaxMatch = 258;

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

inline void Copy4(uint8_t* d, const uint8_t* s) {
  uint32_t v;
  std::memcpy(&v, s, 4);
  std::memcpy(d, &v, 4);
}
inline void Copy8(uint8_t* d, const uint8_t* s) {
  uint64_t v;
  std::memcpy(&v, s, 8);
  std::memcpy(d, &v, 8);
}
inline void Copy16(uint8_t* d, const uint8_t* s) {
  uint8_t v[16];
  std::memcpy(v, s, 16);
  std::memcpy(d, v, 16);
}

// dst[i] = src[i] for i = 0..len-1, front to back, where src and dst are at least 8 bytes
// apart (either way round). Writes nothing past dst + len: the window bytes there are history
// that later matches may still read.
inline void CopyApart(uint8_t* dst, const uint8_t* src, unsigned len) {
  if (len >= 8) {
    unsigned i = 0;
    const bool wide = dst > src ? dst - src >= 16 : src - dst >= 16;
    if (wide)
      for (; i + 16 <= len; i += 16) Copy16(dst + i, src + i);
    for (; i + 8 <= len; i += 8) Copy8(dst + i, src + i);
    if (i < len) Copy8(dst + len - 8, src + len - 8);
  } else if (len >= 4) {
    Copy4(dst, src);
    Copy4(dst + len - 4, src + len - 4);
  } else {
    for (unsigned i = 0; i < len; ++i) dst[i] = src[i];
  }
}

inline void CopyFar(uint8_t* dst, unsigned d, unsigned len) { CopyApart(dst, dst - d, len); }

// dst[i] = dst[i - d] for i = 0..len-1, front to back, any d >= 1 (short d repeats a pattern).
inline void CopyMatch(uint8_t* dst, unsigned d, unsigned len) {
  if (d >= 8) {
    CopyFar(dst, d, len);
  } else if (d == 1) {
    std::memset(dst, dst[-1], len);
  } else {
    // The output is periodic with period d, so once a few bytes are written any multiple
    // of d that is at least 8 works as the distance of wide copies.
    const unsigned head = len < 8 ? len : 8;
    const uint8_t* src = dst - d;
    for (unsigned i = 0; i < head; ++i) dst[i] = src[i];
    if (len > head) CopyFar(dst + head, (8 + d - 1) / d * d, len - head);
  }
}

// Match copy of the fast loop: pos + length stays below the window's end, so no flush.
// Same bytes as the chunked copy of the slow path.
inline void FastMatch(uint8_t* window, unsigned pos, unsigned length, unsigned distance) {
  const unsigned src = (pos - distance) & (WindowSize - 1);
  if (src < pos) {
    CopyMatch(window + pos, pos - src, length);
  } else if (src > pos) {
    // The source lies in the previous pass over the window: up to its end, then from 0.
    unsigned first = WindowSize - src;
    if (first > length) first = length;
    if (src - pos >= 8)
      CopyApart(window + pos, window + src, first);
    else
      for (unsigned i = 0; i < first; ++i) window[pos + i] = window[src + i];
    if (length > first) CopyMatch(window + pos + first, pos + first, length - first);
  }
  // src == pos (distance 32768): every byte is copied onto itself.
}

// Symbol-at-a-time match copy: chunks that never cross the window's end, flushing a full
// window. False when the flush fails.
bool SlowMatch(unsigned length, unsigned distance) {
  EngineState& e = Engine;
  unsigned src = (e.WindowPos - distance) & 0xFFFFu;
  while (length) {
    src &= WindowSize - 1;
    const unsigned pos = e.WindowPos;
    unsigned chunk = WindowSize - (src > pos ? src : pos);
    if (chunk > length) chunk = length;
    length -= chunk;
    if (int(pos) - int(src) >= int(chunk))
      std::memcpy(e.Window + pos, e.Window + src, chunk);
    else
      for (unsigned i = 0; i < chunk; ++i) e.Window[pos + i] = e.Window[src + i];
    e.WindowPos = uint16_t(pos + chunk);
    src += chunk;
    if (e.WindowPos == WindowSize) {
      if (!FlushWindow(WindowSize)) return false;
      e.WindowPos = 0;
    }
  }
  return true;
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

// Runs symbols on local state while the input buffer and the window have room. Returns true
// when the block ended or failed (status set), false when the symbol-at-a-time path has to
// take over (near the end of the input buffer or of the window).
//
// Bits come from a 64-bit buffer refilled 8 bytes at a time, but what NeedBits would have
// done is kept exactly: `reach` is the furthest stream bit any request asked for, so on the
// way out the bytes NeedBits would have fetched (whole bytes, only as far as a request went)
// give InputPos, BitCount and BitBuffer. Positions count from the first bit held in BitBuffer
// on entry; `loaded` is the position just past the bits taken into `bits`.
bool FastSymbols(const BlockTables& t, DecodeStatus& status) {
  EngineState& e = Engine;
  if (!InflateFastLoop) return false;
  unsigned pos = e.WindowPos;
  constexpr unsigned posLimit = WindowSize - MaxMatch - 1;
  const uint8_t* const start = e.InputBuffer + e.InputPos;
  const uint8_t* const end = e.InputBuffer + e.InputLast + 1;
  if (pos > posLimit || end - start < 8) return false;
  const uint8_t* const ipLimit = end - 8;
  const uint8_t* ip = start;
  uint8_t* const window = e.Window;

  const unsigned count0 = e.BitCount;
  uint64_t bits = e.BitBuffer;
  unsigned avail = count0;  // valid bits in `bits`
  uint64_t loaded = count0;
  uint64_t reach = count0;
  const DecodeEntry* const literal = t.literal;
  const DecodeEntry* const distanceTable = t.distance;
  const unsigned literalBits = t.literalBits, distanceBits = t.distanceBits;
  const uint64_t literalMask = (1u << literalBits) - 1, distanceMask = (1u << distanceBits) - 1;

#define KORV_NEED(n)                              \
  do {                                            \
    const uint64_t r_ = loaded - avail + (n);     \
    reach = r_ > reach ? r_ : reach;              \
  } while (0)
#define KORV_DROP(n) \
  do {               \
    bits >>= (n);    \
    avail -= (n);    \
  } while (0)

  bool done = false;
  while (ip <= ipLimit && pos <= posLimit) {
    uint64_t word;
    std::memcpy(&word, ip, 8);
    bits |= word << avail;
    const unsigned taken = (63 - avail) >> 3;
    ip += taken;
    loaded += 8 * taken;
    avail |= 56;

    KORV_NEED(literalBits);
    const DecodeEntry* entry = literal + (bits & literalMask);
    unsigned op = entry->Operation;
    while (op > OpLiteral) {
      if (op == OpInvalid) goto bad;
      KORV_DROP(entry->Bits);
      const unsigned n = op - 16;
      KORV_NEED(n);
      entry = entry->SubTable + (bits & ((1u << n) - 1));
      op = entry->Operation;
    }
    KORV_DROP(entry->Bits);
    if (op == OpLiteral) {
      window[pos++] = uint8_t(entry->Value);
      // At least 40 bits are left: enough for a second literal without a refill. Anything
      // else is looked up again after the refill (asking for the same bits again changes
      // nothing).
      KORV_NEED(literalBits);
      entry = literal + (bits & literalMask);
      if (entry->Operation == OpLiteral) {
        KORV_DROP(entry->Bits);
        window[pos++] = uint8_t(entry->Value);
      }
      continue;
    }
    if (op == OpEndOfBlock) {
      status = StatusOk;
      done = true;
      break;
    }
    {
      KORV_NEED(op);
      const unsigned length = entry->Value + unsigned(bits & ((1u << op) - 1));
      KORV_DROP(op);
      if (!distanceTable) goto bad;
      KORV_NEED(distanceBits);
      entry = distanceTable + (bits & distanceMask);
      op = entry->Operation;
      while (op > OpLiteral) {
        if (op == OpInvalid) goto bad;
        KORV_DROP(entry->Bits);
        const unsigned n = op - 16;
        KORV_NEED(n);
        entry = entry->SubTable + (bits & ((1u << n) - 1));
        op = entry->Operation;
      }
      KORV_DROP(entry->Bits);
      KORV_NEED(op);
      const unsigned distance = entry->Value + unsigned(bits & ((1u << op) - 1));
      KORV_DROP(op);
      FastMatch(window, pos, length, distance);
      pos += length;
    }
    continue;
  bad:
    status = StatusBadData;
    done = true;
    break;
  }
#undef KORV_NEED
#undef KORV_DROP

  // What NeedBits would have fetched: whole bytes from count0 on, as far as `reach`.
  const uint64_t fetched = reach <= count0 ? count0 : count0 + ((reach - count0 + 7) & ~uint64_t(7));
  const unsigned held = unsigned(fetched - (loaded - avail));
  e.InputPos = int16_t(e.InputPos + (fetched - count0) / 8);
  e.BitCount = uint8_t(held);
  e.BitBuffer = uint32_t(bits & ((uint64_t(1) << held) - 1));
  e.WindowPos = uint16_t(pos);
  return done;
}

DecodeStatus DecodeBlockSymbols(const DecodeEntry* literalTable, const DecodeEntry* distanceTable,
                                int32_t literalBits, int32_t distanceBits) {
  EngineState& e = Engine;
  const BlockTables t{literalTable, distanceTable, unsigned(literalBits), unsigned(distanceBits)};
  EngineBits slow;
  while (!e.AbortFlag && !e.EndOfInput) {
    DecodeStatus status;
    if (FastSymbols(t, status)) return status;
    if (e.AbortFlag || e.EndOfInput) break;  // unchanged by the fast loop; kept for clarity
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
  const DecodeStatus status = DecodeBlockSymbols(literal, distance, literalBits, distanceBits);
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
  const DecodeStatus status = DecodeBlockSymbols(literal, distance, literalBits, distanceBits);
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
