// CRC-32 of the engine: the standard table, known check values, and every path the processor
// supports (tables, 128-bit and 512-bit folding) against a bit-at-a-time reference for every
// length and alignment around their block sizes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "unzip/crc32.h"
#include "unzip/engine.h"

using namespace unzip;

namespace {

// Bit-at-a-time CRC-32 straight from the polynomial: an oracle independent of any table.
uint32_t BitwiseCrc(uint32_t crc, const uint8_t* p, size_t n) {
  while (n--) {
    crc ^= *p++;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 0x12345678;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 23);
  }
  return v;
}

}  // namespace

TEST(CrcTable, IsTheStandardTable) {
  EXPECT_EQ(CrcTable[0], 0x00000000u);
  EXPECT_EQ(CrcTable[1], 0x77073096u);
  EXPECT_EQ(CrcTable[128], 0xEDB88320u);
  EXPECT_EQ(CrcTable[255], 0x2D02EF8Du);
}

struct CheckRow {
  const char* name;
  const char* text;
  uint32_t crc;
};

class KnownCrc : public ::testing::TestWithParam<CheckRow> {};

TEST_P(KnownCrc, MatchesTheFormatsValue) {
  const CheckRow r = GetParam();
  const auto* p = reinterpret_cast<const uint8_t*>(r.text);
  EXPECT_EQ(Crc32Update(0xFFFFFFFFu, p, std::strlen(r.text)) ^ 0xFFFFFFFFu, r.crc);
}

INSTANTIATE_TEST_SUITE_P(
    Values, KnownCrc,
    ::testing::Values(CheckRow{"empty", "", 0x00000000u},
                      CheckRow{"check_string", "123456789", 0xCBF43926u},
                      CheckRow{"pangram", "The quick brown fox jumps over the lazy dog",
                               0x414FA339u}),
    [](const auto& info) { return std::string(info.param.name); });

namespace unzip {
// Names the path in test names and messages.
void PrintTo(CrcPath path, std::ostream* os) { *os << CrcPathName(path); }
}  // namespace unzip

// Every path this processor supports runs; one it lacks is reported as skipped, and each
// case records the path it checked (ctest's output and the XML report show which ran).
class CrcPaths : public ::testing::TestWithParam<CrcPath> {
 protected:
  void SetUp() override {
    const char* name = CrcPathName(GetParam());
    if (!CrcPathSupported(GetParam())) GTEST_SKIP() << name << ": not on this processor";
    RecordProperty("crc_path", name);
    std::printf("CRC path checked: %s\n", name);
  }
};

// Lengths up to 1600 take each path over its edges: the folding paths from their smallest
// buffer (64 and 256 bytes), 128-bit folding with 64-byte strides, 16-byte steps and byte tails,
// 512-bit folding with 256-byte strides and the 128-bit steps after them.
TEST_P(CrcPaths, EqualsBitwiseForEveryLengthAndAlignment) {
  const std::vector<uint8_t> data = Pattern(1700);
  for (size_t offset = 0; offset < 17; ++offset)
    for (size_t length = 0; offset + length <= 1600; ++length)
      ASSERT_EQ(Crc32UpdateOn(GetParam(), 0x1234ABCDu, data.data() + offset, length),
                BitwiseCrc(0x1234ABCDu, data.data() + offset, length))
          << "offset " << offset << " length " << length;
}

TEST_P(CrcPaths, LongBufferEqualsBitwise) {
  const std::vector<uint8_t> data = Pattern(1 << 20);
  EXPECT_EQ(Crc32UpdateOn(GetParam(), 0xFFFFFFFFu, data.data(), data.size()),
            BitwiseCrc(0xFFFFFFFFu, data.data(), data.size()));
}

INSTANTIATE_TEST_SUITE_P(All, CrcPaths, ::testing::ValuesIn(AllCrcPaths),
                         [](const auto& info) { return std::string(CrcPathName(info.param)); });

// Crc32Update takes the tables for short pieces and the fastest path the processor has for
// long ones.
TEST(CrcUpdate, TakesTheFastestSupportedPath) {
  CrcPath fastest = CrcPath::Tables;
  for (CrcPath p : AllCrcPaths)
    if (CrcPathSupported(p)) fastest = p;
  RecordProperty("crc_fastest_path", CrcPathName(fastest));
  std::printf("CRC paths here: fastest %s\n", CrcPathName(fastest));
  EXPECT_EQ(CrcPathFor(100), CrcPath::Tables);
  EXPECT_EQ(CrcPathFor(WindowSize), fastest);
  const std::vector<uint8_t> data = Pattern(WindowSize);
  EXPECT_EQ(Crc32Update(0xFFFFFFFFu, data.data(), data.size()),
            BitwiseCrc(0xFFFFFFFFu, data.data(), data.size()));
}

TEST(CrcSliced, PiecesGiveTheWholeBuffersValue) {
  const std::vector<uint8_t> data = Pattern(100000);
  const uint32_t whole = BitwiseCrc(0xFFFFFFFFu, data.data(), data.size());
  for (size_t cut : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(32768), size_t(99999)}) {
    const uint32_t first = Crc32Update(0xFFFFFFFFu, data.data(), cut);
    EXPECT_EQ(Crc32Update(first, data.data() + cut, data.size() - cut), whole) << "cut " << cut;
  }
}

TEST(CrcEngine, UpdateCrcRunsTheEngineRegister) {
  const std::vector<uint8_t> data = Pattern(70000);
  Engine.Crc = 0xFFFFFFFFu;
  UpdateCrc(data.data(), 40000);
  UpdateCrc(data.data() + 40000, 30000);
  EXPECT_EQ(Engine.Crc, BitwiseCrc(0xFFFFFFFFu, data.data(), data.size()));
}
