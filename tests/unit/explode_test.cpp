// Imploded entries (method 6) through the entry driver: hand-made streams for what the fixtures'
// encoder never writes, and malformed streams with the status each one must end with (the kept
// fixture entries are checked by kept_fixtures_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "test_files.h"
#include "test_paths.h"
#include "unzip/explode.h"
#include "unzip/extract_entry.h"

namespace {

using unzip::DecodeStatus;

using testfiles::ReadBytes;

std::string OutputPath(const std::string& name) {
  return testpaths::GenData("explode_streams/out_" + name + ".bin");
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
    EXPECT_EQ(ReadBytes(out).size(), s.size);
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
