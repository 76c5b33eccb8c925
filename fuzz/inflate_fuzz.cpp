// Differential fuzzing of inflate. Each input, followed by 8 zero bytes (as an archive's next
// header would follow an entry), is decoded three ways:
//  - by the engine (DecodeDeflateStream), once with its fast loop and once symbol at a time;
//    everything observable afterwards must be equal;
//  - by a slow reference decoder here that follows the engine's rules bit by bit (code by
//    canonical counting, not by tables) and notes where those rules accept what zlib rejects;
//  - by zlib's raw inflate.
// The engine must give the reference's status and output whenever the reference did not run
// past the input; when it did, the engine must fail, or succeed only with EndOfInput set (an
// end-of-block read from re-served bytes). zlib must agree with the reference (both succeed
// with the same output, or both fail) unless the reference used one of the accepted
// differences: a distance before the first byte, more than 286 literal/length or 30 distance
// codes declared, an incomplete distance code, a repeat 16 as the first code-length symbol,
// a code-length code of a single 1-bit code.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file.h"
#include "unzip/engine.h"
#include "unzip/inflate.h"
#include "unzip/raw_stream.h"

namespace {

using unzip::DecodeStatus;

constexpr size_t kPad = 8;

// ---- Reference decoder ---------------------------------------------------------------------

struct Reference {
  const uint8_t* in = nullptr;
  size_t size = 0;  // bytes including the padding
  size_t bit = 0;   // bits consumed
  bool ranOut = false;
  bool lenient = false;
  std::vector<uint8_t> out;  // 32768 zeros of history, then the output

  unsigned Bit() {
    const size_t byte = bit >> 3;
    if (byte >= size) {
      ranOut = true;
      return 0;
    }
    const unsigned b = (in[byte] >> (bit & 7)) & 1u;
    ++bit;
    return b;
  }
  unsigned Bits(unsigned n) {
    unsigned v = 0;
    for (unsigned i = 0; i < n; ++i) v |= Bit() << i;
    return v;
  }
};

struct Huffman {
  unsigned count[17] = {};
  std::vector<uint16_t> symbols;
  int longest = 0;
  int spare = 0;    // patterns left at the longest length
  bool over = false;
  bool any = false;
};

Huffman Make(const uint16_t* lengths, unsigned n) {
  Huffman h;
  for (unsigned s = 0; s < n; ++s) ++h.count[lengths[s]];
  h.any = h.count[0] != n;
  if (!h.any) return h;
  int shortest = 1;
  while (!h.count[shortest]) ++shortest;
  h.longest = 16;
  while (!h.count[h.longest]) --h.longest;
  int left = 1 << shortest;
  for (int len = shortest; len <= h.longest; ++len) {
    left -= int(h.count[len]);
    if (left < 0) {
      h.over = true;
      return h;
    }
    if (len < h.longest) left <<= 1;
  }
  h.spare = left;
  for (int len = 1; len <= 16; ++len)
    for (unsigned s = 0; s < n; ++s)
      if (lengths[s] == len) h.symbols.push_back(uint16_t(s));
  return h;
}

bool Incomplete(const Huffman& h) { return h.spare > 0 && h.longest != 1; }

// Canonical decode, one bit at a time: the symbol, or -1 for a spare pattern.
int Decode(Reference& r, const Huffman& h) {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= h.longest; ++len) {
    code |= int(r.Bit());
    const int count = int(h.count[len]);
    if (code - first < count) return h.symbols[size_t(index + code - first)];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr size_t kOutputCap = size_t(4) << 20;

DecodeStatus Symbols(Reference& r, const Huffman& lit, const Huffman& dist) {
  for (;;) {
    if (r.ranOut) return unzip::StatusReadFailed;
    if (r.out.size() > kOutputCap) return unzip::StatusReadFailed;  // treated as ran out
    const int s = Decode(r, lit);
    if (s < 0 || s > 285) return unzip::StatusBadData;
    if (s < 256) {
      r.out.push_back(uint8_t(s));
      continue;
    }
    if (s == 256) return unzip::StatusOk;
    const unsigned length = kLengthBase[s - 257] + r.Bits(kLengthExtra[s - 257]);
    if (!dist.any) return unzip::StatusBadData;
    const int d = Decode(r, dist);
    if (d < 0 || d > 29) return unzip::StatusBadData;
    const size_t distance = kDistBase[d] + r.Bits(kDistExtra[d]);
    if (distance > r.out.size() - 32768) r.lenient = true;  // zeros from before the first byte
    for (unsigned i = 0; i < length; ++i) r.out.push_back(r.out[r.out.size() - distance]);
  }
}

DecodeStatus Dynamic(Reference& r) {
  const unsigned nlit = r.Bits(5) + 257, ndist = r.Bits(5) + 1, ncode = r.Bits(4) + 4;
  if (nlit > 286 || ndist > 30) r.lenient = true;
  uint16_t lengths[320] = {};
  for (unsigned i = 0; i < ncode; ++i) lengths[kOrder[i]] = uint16_t(r.Bits(3));
  const Huffman cl = Make(lengths, 19);
  if (!cl.any || cl.over || Incomplete(cl)) return unzip::StatusBadData;
  if (cl.spare > 0) r.lenient = true;  // a single 1-bit code-length code
  std::memset(lengths, 0, sizeof lengths);
  unsigned pos = 0;
  uint16_t previous = 0;
  while (pos < nlit + ndist) {
    int s = Decode(r, cl);
    if (s < 0) s = 0;  // the spare pattern of a single 1-bit code reads as length 0
    if (s < 16) {
      lengths[pos++] = previous = uint16_t(s);
      continue;
    }
    unsigned count;
    uint16_t value = 0;
    if (s == 16) {
      if (pos == 0) r.lenient = true;
      count = 3 + r.Bits(2);
      value = previous;
    } else {
      count = s == 17 ? 3 + r.Bits(3) : 11 + r.Bits(7);
      previous = 0;
    }
    if (pos + count > nlit + ndist) return s == 18 ? unzip::StatusBadData : unzip::StatusBadCrc;
    while (count--) lengths[pos++] = value;
  }
  const Huffman lit = Make(lengths, nlit);
  if (!lit.any || lit.over || Incomplete(lit)) return unzip::StatusBadData;
  const Huffman dist = Make(lengths + nlit, ndist);
  if (dist.over) return unzip::StatusBadData;
  if (dist.any && dist.spare > 0 && dist.longest != 1) r.lenient = true;
  return Symbols(r, lit, dist);
}

DecodeStatus Fixed(Reference& r) {
  uint16_t l[288], d[30];
  for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  for (int s = 0; s < 30; ++s) d[s] = 5;
  return Symbols(r, Make(l, 288), Make(d, 30));
}

DecodeStatus Stored(Reference& r) {
  r.bit = (r.bit + 7) & ~size_t(7);
  const unsigned len = r.Bits(16), nlen = r.Bits(16);
  if (len != (~nlen & 0xFFFFu)) return unzip::StatusBadData;
  for (unsigned i = 0; i < len; ++i) {
    if (r.ranOut) return unzip::StatusReadFailed;
    r.out.push_back(uint8_t(r.Bits(8)));
  }
  return r.ranOut ? unzip::StatusReadFailed : unzip::StatusOk;
}

DecodeStatus RunReference(Reference& r) {
  r.out.assign(32768, 0);
  for (;;) {
    const bool last = r.Bit() != 0;
    const unsigned type = r.Bits(2);
    DecodeStatus s;
    if (type == 0)
      s = Stored(r);
    else if (type == 1)
      s = Fixed(r);
    else if (type == 2)
      s = Dynamic(r);
    else
      s = unzip::StatusBadData;
    if (s != unzip::StatusOk) return s;
    if (last) return unzip::StatusOk;
  }
}

// ---- The engine ----------------------------------------------------------------------------

using EngineRun = unzip::StreamEnd;

std::string ScratchPath() {
  static std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/korv_inflate_fuzz_" + std::to_string(getpid());
  }();
  return path;
}

EngineRun RunEngine(const std::string& path, int32_t size, bool fast) {
  unzip::RawStream run(path.c_str(), platform::File::Discard(), {size});
  unzip::InflateFastLoop = fast;
  const DecodeStatus status = unzip::DecodeDeflateStream();
  unzip::InflateFastLoop = true;
  return unzip::EndOfStream(status);
}

void Fail(const char* what) {
  std::fprintf(stderr, "inflate_fuzz finding: %s\n", what);
  std::abort();
}

bool ZlibInflate(const std::vector<uint8_t>& input, std::vector<uint8_t>& out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = uInt(input.size());
  uint8_t chunk[65536];
  int rc;
  do {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    if (out.size() > kOutputCap) rc = Z_BUF_ERROR;
  } while (rc == Z_OK);
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::vector<uint8_t> input(data, data + size);
  input.resize(size + kPad, 0);

  const std::string path = ScratchPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(input.data(), 1, input.size(), f);
  std::fclose(f);

  Reference ref;
  ref.in = input.data();
  ref.size = input.size();
  const DecodeStatus refStatus = RunReference(ref);
  // ranOut: the stream needs more than the input. nearEnd: it ends within the last two
  // bytes, where the engine's requests (a table's full root, not just the code) may reach
  // past the input and set EndOfInput.
  const bool ranOut = ref.ranOut || ref.out.size() > kOutputCap;
  const bool nearEnd = !ranOut && ref.bit > 8 * (size + kPad - 2);
  if (ref.out.size() > kOutputCap) return 0;  // too large to compare
  const size_t produced = ref.out.size() - 32768;

  const EngineRun fast = RunEngine(path, int32_t(input.size()), true);
  const EngineRun slow = RunEngine(path, int32_t(input.size()), false);
  std::remove(path.c_str());
  if (fast != slow) Fail("fast loop and symbol-at-a-time decoding differ");

  const uint32_t refCrc = uint32_t(crc32(0, ref.out.data() + 32768, uInt(produced)));
  if (ranOut) {
    // Re-served stale bytes may decode to anything; success only through an end-of-block
    // read from them.
    if (fast.status == unzip::StatusOk && !fast.endOfInput)
      Fail("engine succeeded on a stream that runs past its input");
  } else if (fast.endOfInput) {
    if (!nearEnd) Fail("engine ran out of input where the stream did not");
  } else {
    if (fast.status != refStatus) Fail("engine status differs from the reference");
    if (refStatus == unzip::StatusOk && fast.crc != refCrc)
      Fail("engine output differs from the reference");
  }

  if (!ranOut && !nearEnd && !ref.lenient) {
    std::vector<uint8_t> zout;
    const bool zok = ZlibInflate(input, zout);
    if (zok != (refStatus == unzip::StatusOk)) Fail("zlib and the reference disagree on success");
    if (zok && uint32_t(crc32(0, zout.data(), uInt(zout.size()))) != refCrc)
      Fail("zlib and the reference disagree on the output");
  }
  return 0;
}
