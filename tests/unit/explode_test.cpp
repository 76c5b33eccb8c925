// Imploded entries (method 6) through the entry driver: every imploded entry of the kept
// fixture archives, hand-made streams for what their encoder never writes, and malformed
// streams with the status each one must end with.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "entry_table.h"
#include "platform/file.h"
#include "test_paths.h"
#include "unzip/explode.h"
#include "unzip/extract_entry.h"

namespace {

using unzip::DecodeStatus;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Independent of the engine's table-driven CRC.
uint32_t BitwiseCrc32(const std::vector<uint8_t>& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

// What the driver must give for a kept imploded entry: its CRC fails in bad_crc.zip; an entry
// whose local header leaves both sizes to the data descriptor runs to the end of the input.
DecodeStatus ExpectedStatus(const FixtureEntry& row) {
  if (row.archive == "legacy/bad_crc.zip") return unzip::StatusBadCrc;
  const std::vector<uint8_t> archive = ReadAll(testpaths::SourceData(row.archive));
  const uint32_t localCompressedSize = Le(archive, size_t(row.headerOffset) + 18, 4);
  if ((row.flags & 8) && localCompressedSize == 0) return unzip::StatusReadFailed;
  return unzip::StatusOk;
}

std::string OutputPath(const std::string& name) {
  return testpaths::GenData("explode_streams/out_" + name + ".bin");
}

TEST(ExplodeFixtures, EveryImplodedEntryExtractsExactly) {
  const std::string out = OutputPath("fixture");
  int imploded = 0, checkedAgainstFile = 0;
  for (const FixtureEntry& row : LoadFixtureEntries()) {
    if (row.method != 6) continue;
    ++imploded;
    SCOPED_TRACE(row.archive + " : " + row.entry);
    const DecodeStatus expected = ExpectedStatus(row);
    const DecodeStatus got = unzip::ExtractEntry(testpaths::SourceData(row.archive).c_str(),
                                                 out.c_str(), 0, row.headerOffset, nullptr, 0);
    EXPECT_EQ(got, expected);
    if (expected != unzip::StatusOk) {
      EXPECT_FALSE(platform::FileExists(out.c_str()));
      continue;
    }
    const std::vector<uint8_t> bytes = ReadAll(out);
    EXPECT_EQ(bytes.size(), row.size);
    EXPECT_EQ(BitwiseCrc32(bytes), row.crc32);
    if (row.expectedFile != "-") {
      EXPECT_TRUE(bytes == ReadAll(testpaths::SourceData("legacy/" + row.expectedFile)));
      ++checkedAgainstFile;
    }
    platform::DeleteFileAt(out.c_str());
  }
  // 42 legacy entries (all four variants, small to 1.2 MB) and 2 from the MS-DOS archiver.
  EXPECT_GE(imploded, 44);
  EXPECT_GE(checkedAgainstFile, 30);
}

// Streams the fixtures' encoder never writes; each archive's CRC is that of the output the
// stream stands for, so StatusOk means the bytes are right.
struct ValidStream {
  const char* name;
  size_t size;  // of the output
};

const ValidStream kValidStreams[] = {
    {"short_matches_2trees_4k", 15},         // length symbols 0 and 1: matches of 2 and 3
    {"short_matches_2trees_8k", 15},
    {"short_match_3trees_4k", 18},           // length symbol 0 of three trees: 3 bytes
    {"short_match_3trees_8k", 18},
    {"overlap_copies", 54},                  // distance 1 and 3 with longer lengths
    {"before_first_byte_4k", 35},            // zeros for the bytes before the output
    {"before_first_byte_8k", 310},
    {"longest_and_farthest_4k2", 5057},      // 320 bytes, 4096 back, extra length byte 0
    {"longest_and_farthest_8k3", 9108},      // 321 bytes, 8192 back
    {"last_match_past_declared_size", 32},   // declared 5: the whole last match is written
    {"distance_root_csize_200000", 9445},    // 7-bit distance root
    {"distance_root_csize_200001", 9445},    // 8-bit distance root, same stream
    {"across_window_end", 70044},            // matches wrapping the 32 KB ring
};

TEST(ExplodeStreams, HandMadeStreamsDecodeToTheirBytes) {
  for (const ValidStream& s : kValidStreams) {
    SCOPED_TRACE(s.name);
    const std::string out = OutputPath(s.name);
    const std::string zip = testpaths::GenData(std::string("explode_streams/") + s.name + ".zip");
    EXPECT_EQ(unzip::ExtractEntry(zip.c_str(), out.c_str(), 0, 0, nullptr, 0), unzip::StatusOk);
    EXPECT_EQ(ReadAll(out).size(), s.size);
    platform::DeleteFileAt(out.c_str());
  }
}

struct BadStream {
  const char* name;
  DecodeStatus status;
  DecodeStatus alsoAccepted;  // stale input bytes may decide between two outcomes
};

const BadStream kBadStreams[] = {
    {"literal_overruns_256", unzip::StatusBadData, unzip::StatusBadData},
    {"length_overruns_64", unzip::StatusBadData, unzip::StatusBadData},
    {"distance_overruns_64", unzip::StatusBadData, unzip::StatusBadData},
    {"literal_falls_short", unzip::StatusBadData, unzip::StatusBadData},
    {"length_falls_short", unzip::StatusBadData, unzip::StatusBadData},
    {"distance_falls_short", unzip::StatusBadData, unzip::StatusBadData},
    {"literal_oversubscribed", unzip::StatusBadData, unzip::StatusBadData},
    {"length_oversubscribed", unzip::StatusBadData, unzip::StatusBadData},
    {"distance_oversubscribed", unzip::StatusBadData, unzip::StatusBadData},
    {"literal_incomplete", unzip::StatusBadData, unzip::StatusBadData},
    {"length_incomplete", unzip::StatusBadData, unzip::StatusBadData},
    {"distance_incomplete", unzip::StatusBadData, unzip::StatusBadData},
    {"literal_all_16_bits", unzip::StatusBadData, unzip::StatusBadData},
    {"length_all_16_bits", unzip::StatusBadData, unzip::StatusBadData},
    // Complete trees never decode an invalid code: these run until the input is spent.
    {"ends_before_declared_size", unzip::StatusReadFailed, unzip::StatusReadFailed},
    {"archive_cut_in_data", unzip::StatusReadFailed, unzip::StatusReadFailed},
    {"archive_cut_in_tree", unzip::StatusBadData, unzip::StatusReadFailed},
};

TEST(ExplodeStreams, MalformedStreamsFailAndLeaveNoOutput) {
  for (const BadStream& s : kBadStreams) {
    SCOPED_TRACE(s.name);
    const std::string out = OutputPath(s.name);
    const std::string zip = testpaths::GenData(std::string("explode_streams/") + s.name + ".zip");
    const DecodeStatus got = unzip::ExtractEntry(zip.c_str(), out.c_str(), 0, 0, nullptr, 0);
    EXPECT_TRUE(got == s.status || got == s.alsoAccepted) << "status " << got;
    EXPECT_FALSE(platform::FileExists(out.c_str()));
  }
}

TEST(ExplodeLookupBits, DistanceRootGrowsAboveTwoHundredThousandBytes) {
  EXPECT_EQ(unzip::ImplodeDistanceLookupBits(0), 7);
  EXPECT_EQ(unzip::ImplodeDistanceLookupBits(200000), 7);
  EXPECT_EQ(unzip::ImplodeDistanceLookupBits(200001), 8);
  EXPECT_EQ(unzip::ImplodeDistanceLookupBits(unzip::UnknownSize), 8);
}

}  // namespace
