// Method 1 (shrunk) through the entry driver: hand-made streams for the cases no encoder writes
// (codes read before they exist, partial clears in odd places, damaged streams) and the ends of
// a stream (the kept fixture entries are checked by kept_fixtures_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "legacy_streams.h"

namespace {

using legacy::Bytes;
using legacy::ToBytes;
using unzip::DecodeStatus;

// Writes shrink codes at the current code size, which it tracks through the 256,1 sequence.
class ShrinkStream {
 public:
  ShrinkStream& Code(unsigned code) {
    bits_.Put(code, size_);
    return *this;
  }
  ShrinkStream& Text(const char* text) {
    for (; *text; ++text) Code(uint8_t(*text));
    return *this;
  }
  ShrinkStream& Widen() {
    Code(256).Code(1);
    ++size_;
    return *this;
  }
  ShrinkStream& Clear() { return Code(256).Code(2); }
  ShrinkStream& Sub(unsigned subcode) { return Code(256).Code(subcode); }
  Bytes Finish() const { return bits_.Finish(); }

 private:
  legacy::BitWriter bits_;
  unsigned size_ = 9;
};

struct StreamRow {
  const char* name;
  ShrinkStream stream;
  DecodeStatus status;
  std::string output;  // for StatusOk
};

legacy::Extraction ExtractShrunk(const Bytes& data, const Bytes& expected,
                                 int64_t compressedSize = -1) {
  legacy::EntryHeader h;
  h.method = 1;
  h.crc = legacy::Crc32(expected);
  h.uncompressedSize = uint32_t(expected.size());
  h.compressedSize = compressedSize;
  return legacy::ExtractHandMade(h, data);
}

void ExpectRows(const std::vector<StreamRow>& rows) {
  for (const StreamRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes expected = ToBytes(row.output);
    const legacy::Extraction r = ExtractShrunk(row.stream.Finish(), expected);
    ASSERT_EQ(r.status, row.status);
    if (row.status == unzip::StatusOk) {
      EXPECT_EQ(r.output, expected);
    } else {
      EXPECT_FALSE(r.outputExists);
    }
  }
}

TEST(UnshrinkStreams, CodesReadBeforeTheyAreDefined) {
  ExpectRows({
      {"first code above 255 gives its low byte", ShrinkStream().Code(0x141).Text("B"),
       unzip::StatusOk, "AB"},
      {"KwKwK: the next code to be defined is the previous string plus its first byte",
       ShrinkStream().Text("a").Code(257).Code(258), unzip::StatusOk, "aaaaaa"},
      {"a free code beyond the next one decodes the same way, no error",
       ShrinkStream().Text("ab").Code(300), unzip::StatusOk, "abbb"},
  });
}

TEST(UnshrinkStreams, CodeSizeControl) {
  ExpectRows({
      {"256,1 widens every following code by one bit",
       ShrinkStream().Text("A").Widen().Text("BC"), unzip::StatusOk, "ABC"},
      {"four widenings reach 13 bits",
       ShrinkStream().Text("A").Widen().Widen().Widen().Widen().Text("B"), unzip::StatusOk,
       "AB"},
      {"a fifth widening, beyond 13 bits, is bad data",
       ShrinkStream().Text("A").Widen().Widen().Widen().Widen().Widen().Text("B"),
       unzip::StatusBadData, ""},
      {"subcode 0 after 256 is bad data", ShrinkStream().Text("A").Sub(0).Text("B"),
       unzip::StatusBadData, ""},
      {"subcode 3 after 256 is bad data", ShrinkStream().Text("A").Sub(3).Text("B"),
       unzip::StatusBadData, ""},
      {"subcode 511 after 256 is bad data", ShrinkStream().Text("A").Sub(511),
       unzip::StatusBadData, ""},
  });
}

// 257=ab 258=bc 259=cd 260=da 261=(257)e: 257 is 261's prefix, the others are leaves.
ShrinkStream FiveCodesThenClear() {
  return ShrinkStream().Text("abcd").Code(257).Text("e").Clear();
}

TEST(UnshrinkStreams, PartialClear) {
  ExpectRows({
      {"a clear before any code is defined frees nothing: 257 comes next",
       ShrinkStream().Text("A").Clear().Text("B").Code(257), unzip::StatusOk, "ABAB"},
      {"leaves are freed and reused lowest first, prefixes keep their strings",
       FiveCodesThenClear().Text("f").Code(258).Code(257).Code(260), unzip::StatusOk,
       "abcdabe" "f" "ef" "ab" "efa"},
      {"a cleared code read before it is reused is the previous string plus its first byte",
       FiveCodesThenClear().Code(261), unzip::StatusOk, "abcdabe" "ee"},
  });
}

TEST(UnshrinkStreams, ClearOfAFullTableFreesEveryLeaf) {
  // 257=ab, 258=(b)a, 259=(257)c, then literals define 260..8192: the table is full and
  // only 257 is some code's prefix.
  ShrinkStream s;
  s.Text("ab").Code(257).Text("c");
  std::string out = "ab" "ab" "c";
  for (int code = 260; code <= 8192; ++code) {
    const char c = char('A' + code % 26);
    s.Code(uint8_t(c));
    out += c;
  }
  s.Text("q");  // a full table takes no new code
  out += "q";
  s.Clear().Text("z").Code(258).Code(257).Code(260);
  // 258=(q)z, 259=(z)q, 260=(258)a
  out += std::string("z") + "qz" + "ab" + "qza";
  ExpectRows({{"full table", s, unzip::StatusOk, out}});
}

TEST(UnshrinkStreams, DamagedChains) {
  // 300 is read before it exists (257=aa), 258=(300)b, literals define 259..298, reading 258
  // defines 299, 'c' defines 300=(258)c: 300 and 258 now name each other.
  ShrinkStream loop;
  loop.Text("a").Code(300).Text("b");
  for (int code = 259; code <= 298; ++code) loop.Code('x');
  loop.Code(258).Text("c").Code(300);

  // 400 is read before it exists and becomes 258's prefix; the clear then takes 400 for a
  // used code, and its entry names no code of the table.
  ShrinkStream outside;
  outside.Text("a").Code(400).Text("b").Clear().Code(400);

  ExpectRows({
      {"a chain that loops outgrows the decode stack", loop, unzip::StatusBadData, ""},
      {"a chain that leaves the code table", outside, unzip::StatusBadData, ""},
  });
}

TEST(UnshrinkStreams, EndOfTheStream) {
  // Two 9-bit codes in three bytes: the 6 bits left over are fewer than a code.
  const Bytes ab = ShrinkStream().Text("AB").Finish();
  ASSERT_EQ(ab.size(), 3u);
  legacy::Extraction r = ExtractShrunk(ab, ToBytes("AB"));
  EXPECT_EQ(r.status, unzip::StatusOk);
  EXPECT_EQ(r.output, ToBytes("AB"));

  // No compressed bytes: an empty file, not a stray byte from a code that is not there.
  r = ExtractShrunk({}, {});
  EXPECT_EQ(r.status, unzip::StatusOk);
  EXPECT_TRUE(r.outputExists);
  EXPECT_TRUE(r.output.empty());

  // One byte holds no whole first code either.
  r = ExtractShrunk({0x41}, {});
  EXPECT_EQ(r.status, unzip::StatusOk);
  EXPECT_TRUE(r.output.empty());
}

TEST(UnshrinkStreams, InputEndingBeforeTheDeclaredSize) {
  const Bytes full = ShrinkStream().Text("ABCDEFGHIJKLMNOP").Finish();
  const Bytes cut(full.begin(), full.begin() + 5);
  const Bytes want = ToBytes("ABCDEFGHIJKLMNOP");
  const struct {
    const char* name;
    Bytes data;
    int64_t declared;
  } rows[] = {
      {"archive cut inside the data", cut, int64_t(full.size())},
      {"100,000,000 bytes declared in a small archive", full, 100000000},
      {"2^29 + 1 bytes declared: the bit budget does not wrap", full, (int64_t(1) << 29) + 1},
      {"2^31 - 1 bytes declared", full, 0x7FFFFFFF},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const legacy::Extraction r = ExtractShrunk(row.data, want, row.declared);
    EXPECT_EQ(r.status, unzip::StatusReadFailed);
    EXPECT_FALSE(r.outputExists);
  }
}

TEST(UnshrinkDecoder, FailedWriteStopsAtOnce) {
  // 800 bytes of output: the first 767-byte flush fails.
  ShrinkStream s;
  for (int i = 0; i < 800; ++i) s.Code('w');
  const Bytes data = s.Finish();
  EXPECT_EQ(legacy::RunDecoder(data, int32_t(data.size()), 800, legacy::FailingOutput(),
                               [] { return unzip::DecodeShrinkStream(); }),
            unzip::StatusWriteFailed);
  // Short output: the final flush fails.
  const Bytes small = ShrinkStream().Text("abc").Finish();
  EXPECT_EQ(legacy::RunDecoder(small, int32_t(small.size()), 3, legacy::FailingOutput(),
                               [] { return unzip::DecodeShrinkStream(); }),
            unzip::StatusWriteFailed);
}

}  // namespace
