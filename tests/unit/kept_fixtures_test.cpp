// Every entry of the kept fixture archives through the entry driver, one row per compression
// method: what an entry of that method must give where its local header leaves the sizes to
// the data descriptor, how many entries the method must have, and the archives it stands on.
// Every other entry extracts with the size, CRC-32 and (where the fixture keeps the original)
// the bytes its manifest promises; bad_crc.zip's CRC fields are wrong on purpose.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "entry_table.h"
#include "legacy_streams.h"

namespace {

using unzip::DecodeStatus;

struct MethodRow {
  const char* name;
  int method;
  // Flag bit 3 with compressed size 0 in the local header: the driver knows no sizes.
  DecodeStatus sizesUnknown;
  int atLeast;                       // entries of this method in the index
  int atLeastWithOriginal;           // of them compared byte for byte with the original
  std::vector<const char*> archives; // each holds at least one entry of this method
};

const MethodRow kMethods[] = {
    // Nothing is copied; the descriptor's CRC is read from the entry's data and fails.
    {"stored", 0, unzip::StatusBadCrc, 8, 0,
     {"legacy/mixed.zip", "legacy/empty_all.zip", "legacy/sizes_48k.zip",
      "legacy/big_stored_deflated.zip", "legacy/descriptor.zip", "legacy/streamed_stored.zip",
      "legacy/bad_crc.zip", "real/Zip.shrink.zip"}},
    // The shrink decoder needs the compressed size to know where the codes end.
    {"shrunk", 1, unzip::StatusUnsupported, 20, 0,
     {"legacy/shrink_basic.zip", "legacy/shrink_clear.zip", "legacy/shrink_empty.zip",
      "legacy/shrink_sizes.zip", "legacy/big_shrunk.zip", "legacy/window_edges.zip",
      "legacy/streamed.zip", "legacy/bad_crc.zip", "real/Zip.shrink.zip",
      "real/Zip.reduce1.zip"}},
    // Reduced streams have no end mark: the decoder runs on to the end of the archive.
    {"reduced_factor1", 2, unzip::StatusReadFailed, 5, 0,
     {"legacy/reduce1.zip", "legacy/big_reduced.zip", "legacy/window_edges.zip",
      "legacy/empty_all.zip", "real/Zip.reduce1.zip"}},
    {"reduced_factor2", 3, unzip::StatusReadFailed, 5, 0,
     {"legacy/reduce2.zip", "legacy/big_reduced.zip", "real/Zip.reduce2.zip"}},
    {"reduced_factor3", 4, unzip::StatusReadFailed, 5, 0,
     {"legacy/reduce3.zip", "legacy/streamed.zip", "real/Zip.reduce3.zip"}},
    {"reduced_factor4", 5, unzip::StatusReadFailed, 5, 0,
     {"legacy/reduce4.zip", "legacy/bad_crc.zip", "real/Zip.reduce4.zip"}},
    // No end mark either: 42 legacy entries (all four variants) and 2 from the MS-DOS archiver.
    {"imploded", 6, unzip::StatusReadFailed, 44, 30,
     {"legacy/implode_4k_2trees.zip", "legacy/implode_8k_2trees.zip",
      "legacy/implode_4k_3trees.zip", "legacy/implode_8k_3trees.zip", "legacy/big_imploded.zip",
      "legacy/streamed.zip", "legacy/bad_crc.zip", "real/Zip.implode.zip"}},
    // The last block marks the stream's end, so the descriptor after it is found.
    {"deflated", 8, unzip::StatusOk, 10, 0,
     {"legacy/mixed.zip", "legacy/big_stored_deflated.zip", "legacy/streamed.zip",
      "legacy/streamed_stored.zip", "legacy/descriptor.zip", "legacy/bad_crc.zip"}},
};

// Names the row in test names and messages.
void PrintTo(const MethodRow& row, std::ostream* os) { *os << row.name; }

uint32_t LocalCompressedSize(const FixtureEntry& row) {
  const legacy::Bytes archive = legacy::ReadBytes(testpaths::SourceData(row.archive));
  const size_t at = size_t(row.headerOffset) + 18;
  if (archive.size() < at + 4) return 0;
  return uint32_t(archive[at] | archive[at + 1] << 8 | archive[at + 2] << 16) |
         uint32_t(archive[at + 3]) << 24;
}

DecodeStatus ExpectedStatus(const MethodRow& m, const FixtureEntry& row) {
  if (row.archive == "legacy/bad_crc.zip") return unzip::StatusBadCrc;
  if ((row.flags & 8) && row.size > 0 && LocalCompressedSize(row) == 0) return m.sizesUnknown;
  return unzip::StatusOk;
}

class KeptFixtures : public ::testing::TestWithParam<MethodRow> {};

TEST_P(KeptFixtures, EveryEntryOfTheMethodExtracts) {
  const MethodRow& m = GetParam();
  int seen = 0, withOriginal = 0;
  std::map<std::string, int> perArchive;
  for (const FixtureEntry& row : LoadFixtureEntries()) {
    if (row.method != m.method) continue;
    SCOPED_TRACE(row.archive + ": " + row.entry);
    ++seen;
    ++perArchive[row.archive];
    if (legacy::ExpectFixtureEntry(row, ExpectedStatus(m, row))) ++withOriginal;
  }
  EXPECT_GE(seen, m.atLeast);
  EXPECT_GE(withOriginal, m.atLeastWithOriginal);
  for (const char* archive : m.archives) EXPECT_GT(perArchive[archive], 0) << archive;
}

INSTANTIATE_TEST_SUITE_P(Methods, KeptFixtures, ::testing::ValuesIn(kMethods),
                         [](const auto& info) { return std::string(info.param.name); });

// A method the table does not know would go untested.
TEST(KeptFixtureIndex, EveryMethodHasARow) {
  std::set<int> known;
  for (const MethodRow& m : kMethods) known.insert(m.method);
  const std::vector<FixtureEntry> rows = LoadFixtureEntries();
  EXPECT_GT(rows.size(), 100u);
  for (const FixtureEntry& row : rows)
    EXPECT_TRUE(known.count(row.method)) << row.archive << ": " << row.entry << " method "
                                         << row.method;
}

}  // namespace
