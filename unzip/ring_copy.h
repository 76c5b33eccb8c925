// The match copy of the decoders that keep their output in a ring (inflate, explode and
// unreduce): `length` bytes from `distance` bytes back, written at the ring's write position
// as a byte-by-byte copy would write them, in chunks that never cross the ring's end, the full
// ring going out through the decoder's flush each time the write position reaches the end.
//
// CopyMatchBytes and CopyApart are the copies inside one chunk; inflate's fast loop uses them
// too for the matches it does not copy with wide stores of its own.
#pragma once

#include <cstdint>
#include <cstring>

namespace unzip {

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
// apart (either way round). Writes nothing past dst + len: the ring's bytes there are history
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

// dst[i] = dst[i - d] for i = 0..len-1, front to back, any d >= 1 (a d below len repeats the
// last d bytes as a pattern). Writes nothing past dst + len.
inline void CopyMatchBytes(uint8_t* dst, unsigned d, unsigned len) {
  if (d >= 8) {
    CopyApart(dst, dst - d, len);
  } else if (d == 1) {
    std::memset(dst, dst[-1], len);
  } else {
    // The output is periodic with period d, so once a few bytes are written any multiple
    // of d that is at least 8 works as the distance of wide copies.
    const unsigned head = len < 8 ? len : 8;
    const uint8_t* src = dst - d;
    for (unsigned i = 0; i < head; ++i) dst[i] = src[i];
    if (len > head) CopyApart(dst + head, dst + head - (8 + d - 1) / d * d, len - head);
  }
}

// A ring of `Size` bytes (a power of two) with its write position. In the first pass (nothing
// written at Pos and after yet) a match source there lies before the first output byte and
// reads as zeros, whatever the ring's memory holds.
struct RingOutput {
  uint8_t* Bytes;
  unsigned Size;
  unsigned Pos;
  bool FirstPass;
};

// Puts one byte at the write position; a full ring goes to `flush()` as below.
template <class Flush>
inline bool PutRingByte(RingOutput& ring, uint8_t byte, Flush&& flush) {
  ring.Bytes[ring.Pos++] = byte;
  if (ring.Pos < ring.Size) return true;
  if (!flush()) return false;
  ring.Pos = 0;
  ring.FirstPass = false;
  return true;
}

// Copies the match into `ring`; `flush()` writes the full ring out and returns false when that
// fails, which ends the copy with false. After a flush writing restarts at 0 and the first
// pass is over.
template <class Flush>
inline bool CopyRingMatch(RingOutput& ring, unsigned distance, unsigned length, Flush&& flush) {
  const unsigned mask = ring.Size - 1;
  unsigned src = (ring.Pos - distance) & mask;
  while (length) {
    const unsigned pos = ring.Pos;
    unsigned chunk = ring.Size - (src > pos ? src : pos);
    if (chunk > length) chunk = length;
    uint8_t* const dst = ring.Bytes + pos;
    if (src < pos) {
      CopyMatchBytes(dst, pos - src, chunk);
    } else if (src > pos) {
      // The source lies ahead of the write position, in the previous pass over the ring.
      if (ring.FirstPass)
        std::memset(dst, 0, chunk);
      else if (src - pos >= 8)
        CopyApart(dst, ring.Bytes + src, chunk);
      else
        for (unsigned i = 0; i < chunk; ++i) dst[i] = ring.Bytes[src + i];
    } else if (ring.FirstPass) {
      std::memset(dst, 0, chunk);  // distance = ring size: every byte is copied onto itself
    }
    ring.Pos = pos + chunk;
    src = (src + chunk) & mask;
    length -= chunk;
    if (ring.Pos == ring.Size) {
      if (!flush()) return false;
      ring.Pos = 0;
      ring.FirstPass = false;
    }
  }
  return true;
}

}  // namespace unzip
