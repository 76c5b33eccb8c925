// The engine's input and output machinery: the input file's read-ahead, refills and the end of
// an entry's data, the bit reader, progress percentages, and FlushWindow's result and CRC.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_paths.h"
#include "unzip/crc32.h"
#include "unzip/engine.h"

namespace fs = std::filesystem;
using namespace unzip;

namespace {

// A file of `size` bytes, byte i = i * 7 mod 251, opened as the engine's input.
class EngineInput : public ::testing::Test {
 protected:
  // Writes the pattern file and opens it as the engine's input. Engine is one shared global, so
  // every counter a previous test may have left is reset first. ResetInput comes last so the
  // buffer starts empty against the fresh file. Callers set CompressedSize after this.
  void Open(size_t size) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = fs::path(testpaths::GenData("core_scratch")) / "input";
    fs::create_directories(dir);
    path_ = (dir / (std::string(info->name()) + ".bin")).string();
    std::ofstream out(path_, std::ios::binary);
    for (size_t i = 0; i < size; ++i) out.put(char(Byte(i)));
    out.close();
    Engine.InputFile = platform::File::OpenRead(path_.c_str());
    ASSERT_TRUE(Engine.InputFile.IsOpen());
    Engine.BytesRead = 0;
    Engine.EndOfInput = false;
    Engine.DescriptorAllowance = 0;
    Engine.NotifyWindow = nullptr;
    Engine.NotifyCommand = 0;
    ResetInput();
  }
  void TearDown() override { Engine.InputFile.Close(); }
  // 251 does not divide 2048, so a byte served from the wrong buffer shows: Byte(0) is 0 but
  // Byte(2048) is 29.
  static uint8_t Byte(size_t i) { return uint8_t(i * 7 % 251); }
  std::string path_;
};

}  // namespace

// Reloads fetch 2048-byte pieces, here 2048 + 2048 + 904, and BytesRead counts what they fetched.
// The last reload still returned bytes, so EndOfInput stays false.
TEST_F(EngineInput, HandsOutTheFileByteByByteAcrossReloads) {
  Open(5000);
  Engine.CompressedSize = 5000;
  for (size_t i = 0; i < 5000; ++i) ASSERT_EQ(ReadInputByte(), Byte(i)) << i;
  EXPECT_EQ(Engine.BytesRead, 5000);
  EXPECT_FALSE(Engine.EndOfInput);
}

// After 2048 + 952 bytes the next reload gets nothing. EndOfInput is set, and the old buffer is
// served again from index 0, where the second reload left Byte(2048). BytesRead still grows by a
// full 2048.
TEST_F(EngineInput, EmptyReadAtEndOfFileSetsEndOfInputAndServesOldBytes) {
  Open(3000);
  Engine.CompressedSize = 3000;
  for (size_t i = 0; i < 3000; ++i) ReadInputByte();
  EXPECT_FALSE(Engine.EndOfInput);
  const uint8_t next = ReadInputByte();  // the reload finds nothing
  EXPECT_TRUE(Engine.EndOfInput);
  EXPECT_EQ(next, Byte(2048));  // the old buffer again, from its start
  EXPECT_EQ(Engine.BytesRead, 3000 + 2048);
}

// No reload happens once BytesRead passes CompressedSize + 2. InputLast keeps the first load's
// last index, 2047, and the first byte comes around again.
TEST_F(EngineInput, NoReloadTwoBytesPastTheEntrysData) {
  Open(10000);
  Engine.CompressedSize = 100;
  for (size_t i = 0; i < 2048; ++i) ReadInputByte();
  EXPECT_EQ(ReadInputByte(), Byte(0));  // BytesRead 2048 > 102: served again, nothing read
  EXPECT_TRUE(Engine.EndOfInput);
  EXPECT_EQ(Engine.BytesRead, 2048);
  EXPECT_EQ(Engine.InputLast, 2047);
}

// Without the allowance, 2048 > 2040 + 2 would stop the reload. The 16 extra bytes raise the limit
// so the bytes after the entry's data are read.
TEST_F(EngineInput, DescriptorAllowanceLetsTheDescriptorIn) {
  Open(10000);
  Engine.CompressedSize = 2040;  // data ends 8 bytes before the first reload's end
  for (size_t i = 0; i < 2048; ++i) ReadInputByte();
  Engine.DescriptorAllowance = 16;
  EXPECT_EQ(ReadInputByte(), Byte(2048));
  EXPECT_FALSE(Engine.EndOfInput);
}

// BytesRead starts 1000 short of the limit, so adding a reload's 2048 would wrap; it is held at
// INT32_MAX instead. Setting InputPos to 2048 puts the position at the buffer's end to force the
// next reload.
TEST_F(EngineInput, SizesAtTheSigned32BitLimitDoNotOverflow) {
  Open(4096);
  Engine.CompressedSize = INT32_MAX;
  Engine.BytesRead = INT32_MAX - 1000;
  EXPECT_EQ(ReadInputByte(), Byte(0));
  EXPECT_EQ(Engine.BytesRead, INT32_MAX);  // held at the limit
  Engine.InputPos = 2048;
  ReadInputByte();
  EXPECT_FALSE(Engine.EndOfInput);
  Engine.CompressedSize = INT32_MIN;  // a negative size: the data counts as read
  Engine.InputPos = 2048;
  ReadInputByte();
  EXPECT_TRUE(Engine.EndOfInput);
}

// platform::File's read-ahead: whatever mix of reads and seeks, every read hands out exactly
// the file's bytes from the position a plain file would be at.
struct FileStep {
  bool seek;     // Seek(value) when true, Read(value bytes) otherwise
  // Target offset for a seek, byte count for a read. It may be negative or lie past the file's
  // end.
  int64_t value;
};
struct ReadAheadCase {
  const char* name;
  std::vector<FileStep> steps;
};

// kSize spans three read-ahead buffers and part of a fourth, so reads cross several buffer ends
// and the last one comes up short.
TEST_F(EngineInput, ReadAheadGivesTheBytesAPlainFileWould) {
  constexpr int64_t kAhead = int64_t(platform::File::ReadAheadSize);
  constexpr int64_t kSize = 3 * kAhead + 1000;
  const std::vector<ReadAheadCase> cases = {
      {"engine-sized reads across buffer ends, then the end of the file",
       {{false, 2048}, {false, kAhead}, {false, 2048}, {false, kSize}, {false, 2048}}},
      {"seek back inside the buffer", {{false, 5000}, {true, 100}, {false, 2048}}},
      {"seek forward inside the buffer, then past its end", {{false, 10}, {true, kAhead - 3}, {false, 2048}}},
      {"seek exactly to the buffer's end", {{false, 10}, {true, kAhead}, {false, 2048}}},
      {"seek one byte past the buffer's end", {{false, 10}, {true, kAhead + 1}, {false, 2048}}},
      {"seek past the buffer, then back before it",
       {{false, 10}, {true, 2 * kAhead + 7}, {false, 300}, {true, 5}, {false, 2048}}},
      {"large read after a small one, then a seek to just before the next buffer",
       {{false, 100}, {false, 2 * kAhead}, {false, 2048}, {true, 2 * kAhead}, {false, 9}}},
      {"large read first, then small ones", {{false, kAhead + 1}, {false, 2048}, {true, 0}, {false, 9}}},
      {"seek beyond the end reads nothing", {{false, 10}, {true, kSize + 50}, {false, 2048}}},
      {"a negative seek is refused and changes nothing", {{false, 10}, {true, -1}, {false, 20}}},
  };
  // The file is written once, and each case opens its own File, so its read-ahead starts empty.
  Open(size_t(kSize));
  std::vector<uint8_t> got;
  for (const ReadAheadCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::File file = platform::File::OpenRead(path_.c_str());
    int64_t pos = 0;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const FileStep& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      if (step.seek) {
        // Seek reports success exactly for non-negative targets, even past the end. A refused seek
        // leaves pos alone.
        ASSERT_EQ(file.Seek(step.value), step.value >= 0);
        if (step.value >= 0) pos = step.value;
        continue;
      }
      if (i == 1) file = platform::File(std::move(file));  // a moved file reads on
      got.assign(size_t(step.value), 0);
      // Bytes left from pos, capped at the request and never below zero: after seeking to kSize +
      // 50, kSize - pos is -50, so 0 bytes are expected.
      const int64_t expected = std::max<int64_t>(0, std::min(step.value, kSize - pos));
      ASSERT_EQ(file.Read(got.data(), got.size()), expected);
      for (int64_t k = 0; k < expected; ++k) ASSERT_EQ(got[size_t(k)], Byte(size_t(pos + k))) << k;
      pos += expected;
    }
  }
}

// The bytes go straight into InputBuffer with InputLast 3 as the last index, so no file is needed.
// NeedBits(4) loads all of 0xA5 (BitCount 8, low nibble 5). After dropping 4 bits, the remaining
// 0xA sits below 0x3C, giving 0x3CA. Then 0xFF and 0x01 make 0x01FF.
TEST(BitReader, TakesBitsLeastSignificantFirstAWholeByteAtATime) {
  const uint8_t bytes[4] = {0xA5, 0x3C, 0xFF, 0x01};
  ResetInput();
  Engine.InputLast = 3;
  std::memcpy(Engine.InputBuffer, bytes, 4);
  NeedBits(0);
  EXPECT_EQ(Engine.BitCount, 0);
  NeedBits(4);
  EXPECT_EQ(Engine.BitCount, 8);
  EXPECT_EQ(Engine.BitBuffer & BitMask[4], 0x5u);
  DropBits(4);
  NeedBits(12);
  EXPECT_EQ(Engine.BitCount, 12);
  EXPECT_EQ(Engine.BitBuffer & BitMask[12], 0x3CAu);
  DropBits(0);
  EXPECT_EQ(Engine.BitCount, 12);
  DropBits(12);
  NeedBits(16);
  EXPECT_EQ(Engine.BitBuffer & BitMask[16], 0x01FFu);
}

TEST(BitReader, MaskTableIsTwoToTheKMinusOne) {
  for (unsigned k = 0; k <= 16; ++k) EXPECT_EQ(BitMask[k], (1u << k) - 1) << k;
}

struct ProgressRow {
  const char* name;
  int32_t bytesRead;
  int32_t compressedSize;
  int16_t expected;
};

class Progress : public ::testing::TestWithParam<ProgressRow> {};

// LastPercent starts at -7, which no row expects as a result, so the size-zero row can show that
// nothing was reported.
TEST_P(Progress, PercentageOfTheCompressedSize) {
  const ProgressRow r = GetParam();
  Engine.NotifyWindow = nullptr;
  Engine.NotifyCommand = 0;
  Engine.AbortFlag = false;
  Engine.LastPercent = -7;
  Engine.BytesRead = r.bytesRead;
  Engine.CompressedSize = r.compressedSize;
  UpdateProgress();
  EXPECT_EQ(Engine.LastPercent, r.expected);
  EXPECT_FALSE(Engine.AbortFlag);  // no window and no key: nothing is polled
}

// Percentages truncate, so 999999 of 1000000 gives 99. A read that runs a buffer past the data is
// capped at 100. 1500000000 of 2000000000 gives 75 without wrapping. An unknown size gives 0.
INSTANTIATE_TEST_SUITE_P(
    Values, Progress,
    ::testing::Values(ProgressRow{"size_zero_reports_nothing", 500, 0, -7},
                      ProgressRow{"half", 500, 1000, 50},
                      ProgressRow{"integer_path_truncates", 999999, 1000000, 99},
                      ProgressRow{"float_path_truncates", 1000001, 1000002, 99},
                      ProgressRow{"float_path_full", 1000001, 1000001, 100},
                      ProgressRow{"past_the_data_capped", 2002048, 2000000, 100},
                      ProgressRow{"two_gigabytes", 1500000000, 2000000000, 75},
                      ProgressRow{"unknown_size", 2048, UnknownSize, 0},
                      ProgressRow{"read_far_past_a_tiny_size", INT32_MAX, 1, 100}),
    [](const auto& info) { return std::string(info.param.name); });

// Engine.Window points into this fixture's vector, so TearDown nulls it before the vector goes
// away. The window holds i * 31, and the CRC starts at all ones.
class Flush : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine.Window = window_.data();
    for (size_t i = 0; i < window_.size(); ++i) window_[i] = uint8_t(i * 31);
    Engine.Crc = 0xFFFFFFFFu;
  }
  void TearDown() override {
    Engine.Window = nullptr;
    Engine.OutputFile.Close();
  }
  std::vector<uint8_t> window_ = std::vector<uint8_t>(WindowSize);
};

TEST_F(Flush, ZeroBytesWriteNothingAndKeepTheCrc) {
  Engine.OutputFile.Close();  // even with no output at all
  EXPECT_TRUE(FlushWindow(0));
  EXPECT_EQ(Engine.Crc, 0xFFFFFFFFu);
}

TEST_F(Flush, FullWindowToASinkIsTakenAndCounted) {
  Engine.OutputFile = platform::File::Discard();
  EXPECT_TRUE(FlushWindow(WindowSize));
  EXPECT_EQ(Engine.Crc, Crc32Update(0xFFFFFFFFu, window_.data(), WindowSize));
}

// The CRC still covers the 1000 bytes even though the write fails and FlushWindow returns false.
TEST_F(Flush, FailedWriteStillAdvancesTheCrc) {
  Engine.OutputFile.Close();  // writes to a closed file fail
  EXPECT_FALSE(FlushWindow(1000));
  EXPECT_EQ(Engine.Crc, Crc32Update(0xFFFFFFFFu, window_.data(), 1000));
}

// A count past WindowSize is refused before any byte is hashed, so the CRC keeps its start value.
TEST_F(Flush, CountBeyondTheWindowIsRefused) {
  Engine.OutputFile = platform::File::Discard();
  EXPECT_FALSE(FlushWindow(WindowSize + 1));
  EXPECT_EQ(Engine.Crc, 0xFFFFFFFFu);
}

// LastPumpTime is set a minute back so a pump that leaves it alone fails. The unsigned differences
// stay right across the tick counter's wrap.
TEST(Pump, RecordsTheTickCount) {
  const uint32_t before = platform::TickCount();
  Engine.LastPumpTime = before - 60000;  // a pump a minute ago
  PumpMessages();
  const uint32_t after = platform::TickCount();
  // before <= LastPumpTime <= after on the wrapping 32-bit tick clock.
  EXPECT_LE(Engine.LastPumpTime - before, after - before)
      << "before " << before << " pump " << Engine.LastPumpTime << " after " << after;
}
