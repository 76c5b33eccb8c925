// Methods 2 to 5 (reduced, factors 1 to 4) through the entry driver: hand-made streams for what
// the encoder never writes (overlapping matches, matches before the first byte, odd follower
// indices) and the ends of a stream (the kept fixture entries: kept_fixtures_test.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "legacy_streams.h"

// The follower sets are the one 32768-byte block the decoder allocates; a test can make that
// allocation fail. Every form of new and delete goes through malloc and free here, so the
// sanitizers see matching pairs.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
bool failFollowerSetAllocation = false;
}
void* operator new(std::size_t n) {
  if (failFollowerSetAllocation && n == 32768) {
    failFollowerSetAllocation = false;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using legacy::Bytes;
using unzip::DecodeStatus;

unsigned IndexBits(size_t count) {
  unsigned b = 1;
  while ((size_t(1) << b) < count) ++b;
  return b;
}

// Writes a reduced stream: the follower sets, then symbols coded against the set of the
// symbol before (which it tracks), and DLE-escaped matches for one compression factor.
class ReduceStream {
 public:
  explicit ReduceStream(int factor) : factor_(factor), sets_(256) {}

  ReduceStream& Followers(uint8_t of, Bytes followers) {
    sets_[of] = std::move(followers);
    return *this;
  }
  // A symbol as 8 plain bits (after a 1 flag when the last symbol's set is not empty).
  ReduceStream& Byte(unsigned c) {
    if (!sets_[last_].empty()) symbols_.Put(1, 1);
    symbols_.Put(c, 8);
    last_ = c;
    return *this;
  }
  ReduceStream& Text(const std::string& text) {
    for (unsigned char c : text) Byte(c);
    return *this;
  }
  // A symbol as an index into the last symbol's set (0 when beyond its count).
  ReduceStream& Index(unsigned i) {
    const Bytes& set = sets_[last_];
    symbols_.Put(0, 1);
    symbols_.Put(i, IndexBits(set.size()));
    last_ = i < set.size() ? set[i] : 0;
    return *this;
  }
  ReduceStream& Match(unsigned length, unsigned distance) {
    const unsigned mask = 127u >> (factor_ - 1);
    const unsigned shift = 8 - factor_;
    const unsigned high = (distance - 1) >> 8, extra = length - 3;
    Byte(0x90);
    if (extra < mask) {
      Byte((high << shift) | extra);
    } else {
      Byte((high << shift) | mask);
      Byte(extra - mask);
    }
    return Byte((distance - 1) & 0xFF);
  }
  Bytes Finish() const {
    legacy::BitWriter all;
    for (int j = 255; j >= 0; --j) {
      all.Put(unsigned(sets_[j].size()), 6);
      for (uint8_t f : sets_[j]) all.Put(f, 8);
    }
    all.Append(symbols_);
    return all.Finish();
  }
  int Method() const { return factor_ + 1; }

 private:
  int factor_;
  std::vector<Bytes> sets_;
  legacy::BitWriter symbols_;
  unsigned last_ = 0;
};

legacy::Extraction ExtractReduced(const ReduceStream& s, const Bytes& expected,
                                  uint32_t declaredSize) {
  legacy::EntryHeader h;
  h.method = uint16_t(s.Method());
  h.crc = legacy::Crc32(expected);
  h.uncompressedSize = declaredSize;
  return legacy::ExtractHandMade(h, s.Finish());
}

struct StreamRow {
  const char* name;
  ReduceStream stream;
  Bytes output;
};

void ExpectRows(const std::vector<StreamRow>& rows) {
  for (const StreamRow& row : rows) {
    SCOPED_TRACE(row.name);
    const legacy::Extraction r = ExtractReduced(row.stream, row.output, uint32_t(row.output.size()));
    ASSERT_EQ(r.status, unzip::StatusOk);
    EXPECT_EQ(r.output, row.output);
  }
}

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(UnreduceStreams, LiteralsAndEscapes) {
  ExpectRows({
      {"DLE followed by 0 is one literal 0x90",
       ReduceStream(1).Text("A").Byte(0x90).Byte(0).Text("B"), B("A\x90" "B")},
      {"a DLE pair at the very start and end",
       ReduceStream(4).Byte(0x90).Byte(0).Text("x").Byte(0x90).Byte(0), B("\x90x\x90")},
  });
}

TEST(UnreduceStreams, FollowerSets) {
  ExpectRows({
      {"an index picks the follower; an empty set reads 8 bits with no flag",
       ReduceStream(2).Followers(0, B("xyz")).Index(1).Text("k"), B("yk")},
      {"an index beyond the set's count reads the 0 entry",
       ReduceStream(2).Followers(0, B("xyz")).Index(3).Index(3), Bytes{0, 0}},
      {"a 1 flag bit takes the next 8 bits even for a byte of the set",
       ReduceStream(2).Followers(0, B("xyz")).Byte('z').Followers('z', B("!")).Index(0),
       B("z!")},
      {"a set of 63 followers takes 6 index bits",
       ReduceStream(1).Followers(0, Bytes(63, 'm')).Followers('m', B("n")).Index(62).Index(0),
       B("mn")},
  });
}

// `count` literals that are not DLE, then the given match, with the output they make.
StreamRow FarMatch(const char* name, int factor, unsigned count, unsigned length,
                   unsigned distance) {
  ReduceStream s(factor);
  Bytes out;
  for (unsigned i = 0; i < count; ++i) {
    s.Byte(i % 128);
    out.push_back(uint8_t(i % 128));
  }
  s.Match(length, distance);
  for (unsigned i = 0; i < length; ++i)
    out.push_back(out.size() >= distance ? out[out.size() - distance] : 0);
  return {name, s, out};
}

TEST(UnreduceStreams, Matches) {
  ExpectRows({
      {"a match may overlap its own output", ReduceStream(1).Text("abc").Match(7, 3),
       B("abcabcabca")},
      {"a length equal to the factor's mask takes one more length symbol",
       ReduceStream(4).Text("0123456789").Match(23, 10),
       B("0123456789" "0123456789" "0123456789" "012")},
      {"a match reaching before the first byte gives zeros", ReduceStream(1).Text("a").Match(4, 5),
       Bytes{'a', 0, 0, 0, 0}},
      {"a match starting before the first byte runs on into the output",
       ReduceStream(3).Text("ab").Match(5, 3), Bytes{'a', 'b', 0, 'a', 'b', 0, 'a'}},
      FarMatch("factor 1: longest match (385) at the farthest distance (512)", 1, 512, 385, 512),
      FarMatch("factor 2: longest match (321) at the farthest distance (1024)", 2, 1024, 321,
               1024),
      FarMatch("factor 3: longest match (289) at the farthest distance (2048)", 3, 2048, 289,
               2048),
      FarMatch("factor 4: longest match (273) at the farthest distance (4096)", 4, 4096, 273,
               4096),
      FarMatch("a match across the end of the 16384-byte ring", 2, 16380, 10, 100),
      FarMatch("a match after the ring wrapped reads the first pass", 4, 16390, 40, 4000),
  });
}

TEST(UnreduceStreams, EndOfTheStream) {
  // The last match runs past the declared size: all of it is written, then decoding stops.
  ReduceStream past(1);
  past.Text("a").Match(5, 1).Text("never");
  legacy::Extraction r = ExtractReduced(past, B("aaaaaa"), 2);
  EXPECT_EQ(r.status, unzip::StatusOk);
  EXPECT_EQ(r.output, B("aaaaaa"));

  // Input that ends before the declared output: the stale buffer is not taken for data.
  const struct {
    const char* name;
    ReduceStream stream;
    uint32_t declared;
    size_t keep;  // bytes of the stream left in the archive
  } rows[] = {
      {"archive ends after three literals of a 1000-byte entry", ReduceStream(2).Text("abc"),
       1000, 1000},
      {"archive ends inside the follower sets", ReduceStream(2).Followers(7, Bytes(60, 'q')),
       10, 40},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes data = row.stream.Finish();
    if (data.size() > row.keep) data.resize(row.keep);
    legacy::EntryHeader h;
    h.method = uint16_t(row.stream.Method());
    h.uncompressedSize = row.declared;
    r = legacy::ExtractHandMade(h, data);
    EXPECT_EQ(r.status, unzip::StatusReadFailed);
    EXPECT_FALSE(r.outputExists);
  }
}

// The first failed flush ends the decoding: the input read stops within a refill of the data
// that made the first 16384 output bytes, though the stream goes on for 200 KB. Both ways the
// ring fills are tried: by a literal and inside a match.
TEST(UnreduceDecoder, FailedWriteStopsAtOnce) {
  constexpr int32_t kRing = 16384;
  struct Row {
    const char* name;
    ReduceStream stream;
  };
  ReduceStream literals(3), match(3);
  for (int i = 0; i < 200000; ++i) literals.Byte(i % 100);
  for (int i = 0; i < 16300; ++i) match.Byte(i % 100);
  match.Match(250, 100);  // bytes 16300 to 16550: across the end of the ring
  for (int i = 0; i < 200000; ++i) match.Byte(i % 100);
  for (const Row& row : {Row{"full ring after a literal", literals},
                         Row{"full ring inside a match", match}}) {
    SCOPED_TRACE(row.name);
    const Bytes data = row.stream.Finish();
    EXPECT_EQ(legacy::RunDecoder(data, int32_t(data.size()), 217000, legacy::FailingOutput(),
                                 [] { return unzip::DecodeReduceStream(4); }),
              unzip::StatusWriteFailed);
    EXPECT_LE(unzip::Engine.BytesRead, kRing + 2 * unzip::InputBufferSize);
  }
  // Output shorter than the ring: the final flush is the one that fails.
  const Bytes small = ReduceStream(3).Text("abc").Finish();
  EXPECT_EQ(legacy::RunDecoder(small, int32_t(small.size()), 3, legacy::FailingOutput(),
                               [] { return unzip::DecodeReduceStream(4); }),
            unzip::StatusWriteFailed);
}

TEST(UnreduceDecoder, FailedFollowerSetAllocationIsOutOfMemory) {
  const Bytes data = ReduceStream(1).Text("abc").Finish();
  const std::string out = (legacy::ScratchFolder() / "oom.bin").string();
  failFollowerSetAllocation = true;
  EXPECT_THROW(legacy::RunDecoder(data, int32_t(data.size()), 3,
                                  platform::File::Create(out.c_str()),
                                  [] { return unzip::DecodeReduceStream(2); }),
               std::bad_alloc);
  failFollowerSetAllocation = false;
  EXPECT_TRUE(legacy::ReadBytes(out).empty());  // nothing decoded, nothing written
}

}  // namespace
