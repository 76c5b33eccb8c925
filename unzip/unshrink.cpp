// Method 1, shrunk: dynamic LZW with codes of 9 to 13 bits, where the compressor itself widens
// the code (control sequence 256, 1) and frees the table's leaf codes (256, 2).
//
// The decoder allocates nothing. It lays four regions end to end over the 32768-byte Window:
//   ShrinkOutBuffer  767 bytes            decoded bytes waiting for FlushWindow (Window starts
//                                         with it, so a flush passes exactly these bytes)
//   CodePrefix       7936 x int16         one per code 257..8192, stored unaligned
//   CodeSuffix       7936 bytes           one per code 257..8192
//   DecodeStack      8193 bytes           a code's string, pushed from index 8192 downwards
// A free code's CodePrefix holds minus the next free code, so negative means free.
//
// Every index into these regions is checked against its region, whatever the stream says:
// a chain that leaves the code table or outgrows DecodeStack (only damaged data does that)
// ends decoding with StatusBadData.
#include <cstring>

#include "unzip/engine.h"

namespace unzip {
namespace {

constexpr int ShrinkOutSize = 767;
constexpr int FirstFreeCode = 257;
constexpr int LastCode = 8192;
constexpr int CodeCount = LastCode - FirstFreeCode + 1;  // 7936
constexpr int StackTop = 8192;
constexpr int MaxCodeSize = 13;

constexpr unsigned PrefixOffset = ShrinkOutSize;
constexpr unsigned SuffixOffset = PrefixOffset + 2 * CodeCount;
constexpr unsigned StackOffset = SuffixOffset + CodeCount;
static_assert(StackOffset + StackTop + 1 == WindowSize, "the shrink regions fill Window");

// ClearLeafCodes' mark (bit 15, also the sign of a free entry), and bit 14, which every free
// entry has set even once its bit 15 is cleared.
constexpr uint16_t MarkBit = 0x8000;
constexpr uint16_t FreeBit = 0x4000;

int16_t ShrinkOutPos;
int FreeCodeHead;

inline uint16_t PrefixRaw(int code) {
  uint16_t v;
  std::memcpy(&v, Engine.Window + PrefixOffset + 2 * unsigned(code - FirstFreeCode), 2);
  return v;
}
inline int CodePrefix(int code) { return int16_t(PrefixRaw(code)); }
inline void SetPrefixRaw(int code, uint16_t v) {
  std::memcpy(Engine.Window + PrefixOffset + 2 * unsigned(code - FirstFreeCode), &v, 2);
}
inline void SetCodePrefix(int code, int value) { SetPrefixRaw(code, uint16_t(value)); }
inline uint8_t& CodeSuffix(int code) {
  return Engine.Window[SuffixOffset + unsigned(code - FirstFreeCode)];
}
inline uint8_t* DecodeStack() { return Engine.Window + StackOffset; }

inline bool InTable(int code) { return code >= FirstFreeCode && code <= LastCode; }

bool ShrinkFlushOutput() { return FlushWindow(uint32_t(ShrinkOutPos)); }

inline bool ShrinkPutByte(uint8_t byte) {
  Engine.Window[ShrinkOutPos++] = byte;
  if (ShrinkOutPos < ShrinkOutSize) return true;
  bool ok = ShrinkFlushOutput();
  ShrinkOutPos = 0;
  return ok;
}

// ShrinkPutByte for each of `count` bytes, a block at a time.
inline bool ShrinkPutBytes(const uint8_t* bytes, int count) {
  while (count > 0) {
    int room = ShrinkOutSize - ShrinkOutPos;
    int n = count < room ? count : room;
    std::memcpy(Engine.Window + ShrinkOutPos, bytes, size_t(n));
    ShrinkOutPos = int16_t(ShrinkOutPos + n);
    bytes += n;
    count -= n;
    if (ShrinkOutPos == ShrinkOutSize) {
      bool ok = ShrinkFlushOutput();
      ShrinkOutPos = 0;
      if (!ok) return false;
    }
  }
  return true;
}

// The partial clear (256, 2): frees every code below the free list's head that is no other
// code's prefix, and puts the freed codes, lowest first, in front of the free list.
//
// Marking works as if bit 15 of every CodePrefix entry from 257 to top were set and then
// cleared again for each code that some entry in that range names (without its bit 15) as
// prefix; an entry with bit 15 or bit 14 then set is free. The marks of the range are kept
// in a byte map on the stack rather than in the entries, which saves a pass over the table
// and gives the same entries: a kept code loses only its bit 15, and a named code above top
// (a free one) has its bit 15 cleared in place.
void ClearLeafCodes() {
  const int top = FreeCodeHead - 1;
  const int last = top < LastCode ? top : LastCode;  // a damaged head must not widen the walk
  if (last < FirstFreeCode) {
    FreeCodeHead = top + 1;
    return;
  }
  uint8_t named[LastCode + 1];
  std::memset(named + FirstFreeCode, 0, size_t(last - FirstFreeCode + 1));
  for (int code = FirstFreeCode; code <= last; ++code) {
    const int p = PrefixRaw(code) & ~MarkBit;
    if (p <= last) {
      named[p] = 1;  // entries below 257 are literals; their marks are never read
    } else if (p <= LastCode) {
      SetPrefixRaw(p, uint16_t(PrefixRaw(p) & ~MarkBit));
    }
  }
  // Collect the freed codes in increasing order (without a branch per code), then link them.
  uint16_t freed[CodeCount];
  int count = 0;
  for (int code = FirstFreeCode; code <= last; ++code) {
    const uint16_t entry = PrefixRaw(code);
    const int kept = named[code] & int((entry & FreeBit) == 0);
    if ((entry & MarkBit) && kept) SetPrefixRaw(code, uint16_t(entry & ~MarkBit));
    freed[count] = uint16_t(code);
    count += kept ^ 1;
  }
  if (count == 0) {
    FreeCodeHead = top + 1;
    return;
  }
  FreeCodeHead = freed[0];
  for (int i = 0; i + 1 < count; ++i) SetCodePrefix(freed[i], -int(freed[i + 1]));
  SetCodePrefix(freed[count - 1], -(top + 1));
}

void ResetCodeTable() {
  std::memset(Engine.Window, 0, WindowSize);
  for (int code = FirstFreeCode; code <= LastCode; ++code) SetCodePrefix(code, -(code + 1));
  FreeCodeHead = FirstFreeCode;
  ShrinkOutPos = 0;
}

inline int ReadCode(unsigned size, unsigned mask) {
  NeedBits(size);
  int code = int(Engine.BitBuffer & mask);
  DropBits(size);
  return code;
}

// Outputs the string of `code` (a literal, or a code of the table whose string is built on
// DecodeStack below `sp`), leaving its first byte in finalByte.
DecodeStatus PutString(int code, int sp, uint8_t& finalByte) {
  uint8_t* stack = DecodeStack();
  while (code > 256) {
    if (code > LastCode || sp < 0) return StatusBadData;
    stack[sp--] = CodeSuffix(code);
    code = CodePrefix(code);
  }
  finalByte = uint8_t(code);
  if (!ShrinkPutByte(finalByte)) return StatusWriteFailed;
  if (!ShrinkPutBytes(stack + sp + 1, StackTop - sp)) return StatusWriteFailed;
  return StatusOk;
}

}  // namespace

DecodeStatus DecodeShrinkStream() {
  EngineState& e = Engine;
  if (e.CompressedSize == UnknownSize) return StatusUnsupported;
  ResetInput();
  e.WindowPos = 0;
  ResetCodeTable();

  unsigned codeSize = 9;
  unsigned mask = BitMask[codeSize];
  // The bit budget in 64 bits: CompressedSize x 8 does not fit 32 bits from 2^28 bytes on.
  int64_t bitsLeft = int64_t(e.CompressedSize) * 8;

  // No room for a first code (an empty entry has no compressed bits at all): no output.
  if (bitsLeft >= int64_t(codeSize)) {
    int prevCode = ReadCode(codeSize, mask);
    bitsLeft -= codeSize;
    uint8_t finalByte = uint8_t(prevCode);
    if (!ShrinkPutByte(finalByte)) return StatusWriteFailed;

    while (!e.AbortFlag && !e.EndOfInput && int64_t(codeSize) <= bitsLeft) {
      int code = ReadCode(codeSize, mask);
      bitsLeft -= codeSize;
      if (code == 256) {
        int sub = ReadCode(codeSize, mask);
        bitsLeft -= codeSize;
        if (sub == 1) {
          if (++codeSize > MaxCodeSize) return StatusBadData;
          mask = BitMask[codeSize];
        } else if (sub == 2) {
          ClearLeafCodes();
        } else {
          return StatusBadData;
        }
        continue;
      }
      if (code < 256) {
        finalByte = uint8_t(code);
        if (!ShrinkPutByte(finalByte)) return StatusWriteFailed;
      } else {
        int sp = StackTop;
        int walk = code;
        if (CodePrefix(code) < 0) {  // not defined yet: the previous string plus its first byte
          DecodeStack()[sp--] = finalByte;
          walk = prevCode;
        }
        DecodeStatus s = PutString(walk, sp, finalByte);
        if (s != StatusOk) return s;
      }
      if (InTable(FreeCodeHead)) {
        int taken = FreeCodeHead;
        FreeCodeHead = -CodePrefix(taken);
        SetCodePrefix(taken, prevCode);
        CodeSuffix(taken) = finalByte;
      }
      prevCode = code;
    }
  }

  if (e.AbortFlag) return StatusAborted;
  if (!ShrinkFlushOutput()) return StatusWriteFailed;
  return e.EndOfInput ? StatusReadFailed : StatusOk;
}

}  // namespace unzip
