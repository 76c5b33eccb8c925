// ExtractEntry and TestEntry on stored entries and faulty headers: results, extracted bytes,
// file times, what is left on disk when an entry fails, folders, and the Busy mark.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"
#include "test_paths.h"
#include "unzip/extract_entry.h"

namespace fs = std::filesystem;
using namespace unzip;

namespace {

// One line of cases.tsv: the entry's offset in its fixture archive, and its DOS date-time field
// read as hexadecimal.
struct Case {
  int32_t offset;
  uint32_t dos;
};

const std::map<std::string, Case>& Cases() {
  // The file is parsed once, on the first call, into a function-local static. Each line is name,
  // tab, offset, tab, hex value. Reading stops at the first line missing a field, and a missing
  // file yields an empty map, which the tests' count checks report as a missing fixture.
  static const std::map<std::string, Case> cases = [] {
    std::map<std::string, Case> m;
    std::ifstream in(testpaths::GenData("stored_entries/cases.tsv"));
    std::string name, offset, dos;
    while (std::getline(in, name, '\t') && std::getline(in, offset, '\t') &&
           std::getline(in, dos))
      m[name] = {int32_t(std::stol(offset)), uint32_t(std::stoul(dos, nullptr, 16))};
    return m;
  }();
  return cases;
}

std::string Archive(const std::string& name) {
  return testpaths::GenData("stored_entries/" + name + ".zip");
}

using testfiles::ReadFile;

// A fresh, empty folder for one test, under the build's test data.
fs::path Scratch() {
  // For a parameterised test the suite and test names contain "/", for example "Stored/GoodEntry"
  // and ".../stored_empty". Replacing "/" with "_" keeps each test in a single folder level.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const fs::path dir = fs::path(testpaths::GenData("core_scratch")) / name;
  // The folder is removed and made again, so every run of a test starts with it empty.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Lists only the direct children of the folder, sorted, so tests can demand an exact set such as
// only "out.bin". Unlike a recursive listing, it does not look inside subfolders.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

DecodeStatus Extract(const std::string& archive, const fs::path& out, int32_t offset,
                     uint16_t attributes = 0) {
  // Every call in this file passes null and 0 as the last two arguments.
  return ExtractEntry(archive.c_str(), out.string().c_str(), attributes, offset, nullptr, 0);
}

}  // namespace

// ---- entries that extract --------------------------------------------------------------------

struct GoodRow {
  const char* name;
};

class GoodEntry : public ::testing::TestWithParam<GoodRow> {};

TEST_P(GoodEntry, ExtractsTheBytesAndKeepsNothingElse) {
  const std::string name = GetParam().name;
  // ASSERT stops the test when cases.tsv lacks the row, before Cases().at would throw.
  ASSERT_TRUE(Cases().count(name)) << "fixture missing: " << name;
  const fs::path dir = Scratch();
  const fs::path out = dir / "out.bin";
  EXPECT_EQ(Extract(Archive(name), out, Cases().at(name).offset), StatusOk);
  EXPECT_EQ(ReadFile(out), ReadFile(testpaths::GenData("stored_entries/" + name + ".data")));
  // The folder must hold only the output. Any other file, such as a temporary one the extraction
  // wrote to, would make this comparison fail.
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"out.bin"});  // no temporary file left
  // Busy must be cleared again after a normal extraction, or the next call would be refused (see
  // BusyMark).
  EXPECT_FALSE(Engine.Busy);
}

TEST_P(GoodEntry, TestEntryChecksWithoutWriting) {
  const std::string name = GetParam().name;
  ASSERT_TRUE(Cases().count(name));
  // TestEntry takes no output path, and every extractable entry must pass it with StatusOk.
  EXPECT_EQ(TestEntry(Archive(name).c_str(), Cases().at(name).offset), StatusOk);
}

// The parameter names are the row names, so each row shows in test names as, for example,
// "Stored/GoodEntry.TestEntryChecksWithoutWriting/stored_32769". The names must therefore be made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Stored, GoodEntry,
    ::testing::Values(GoodRow{"stored_empty"}, GoodRow{"stored_one_byte"},
                      GoodRow{"stored_32768"}, GoodRow{"stored_32769"},
                      GoodRow{"stored_several_mb"}, GoodRow{"stored_after_extra_and_comment"},
                      GoodRow{"invalid_date"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Descriptor, GoodEntry,
    ::testing::Values(
        GoodRow{"descriptor_with_signature"}, GoodRow{"descriptor_without_signature"},
        GoodRow{"descriptor_crc_only_there"},
        GoodRow{"deflate_unknown_sizes_descriptor_with_signature"},
        GoodRow{"deflate_unknown_sizes_descriptor_without_signature"},
        GoodRow{"deflate_descriptor_3_bytes_before_reload_with_signature"},
        GoodRow{"deflate_descriptor_5_bytes_before_reload_with_signature"},
        GoodRow{"deflate_descriptor_7_bytes_before_reload_with_signature"},
        GoodRow{"deflate_descriptor_8_bytes_before_reload_with_signature"},
        GoodRow{"deflate_descriptor_3_bytes_before_reload_without_signature"},
        GoodRow{"deflate_descriptor_2_bytes_before_reload_without_signature"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- entries that fail -----------------------------------------------------------------------

struct BadRow {
  const char* name;
  DecodeStatus expected;
  // The shift is added to the offset from cases.tsv. Only the past-the-end row makes it non-zero.
  int32_t offsetShift;  // added to the case's offset (to point past the end)
};

class BadEntry : public ::testing::TestWithParam<BadRow> {};

TEST_P(BadEntry, FailsAndLeavesNoFile) {
  const BadRow row = GetParam();
  ASSERT_TRUE(Cases().count(row.name));
  const fs::path dir = Scratch();
  EXPECT_EQ(Extract(Archive(row.name), dir / "out.bin", Cases().at(row.name).offset + row.offsetShift),
            row.expected);
  // After a failure the folder must be empty: neither the output nor any temporary file may
  // remain.
  EXPECT_TRUE(Listing(dir).empty());
  EXPECT_FALSE(Engine.Busy);
}

// This uses Cases().at without a count check, so a missing fixture row throws, and gtest reports
// the throw as a failure.
TEST_P(BadEntry, LeavesAnOlderFileAsItWas) {
  const BadRow row = GetParam();
  const fs::path dir = Scratch();
  const fs::path out = dir / "out.bin";
  { std::ofstream(out, std::ios::binary) << "the installed file, still working"; }
  EXPECT_EQ(Extract(Archive(row.name), out, Cases().at(row.name).offset + row.offsetShift),
            row.expected);
  // The older file must keep its content byte for byte, and the listing below shows no temporary
  // file beside it.
  EXPECT_EQ(ReadFile(out), "the installed file, still working");
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"out.bin"});
}

// TestEntry must fail with exactly the status ExtractEntry gives for the same row.
TEST_P(BadEntry, TestEntryGivesTheSameResult) {
  const BadRow row = GetParam();
  EXPECT_EQ(TestEntry(Archive(row.name).c_str(), Cases().at(row.name).offset + row.offsetShift),
            row.expected);
}

// An encrypted entry with method 7 is expected to give Unsupported, not Encrypted. A streamed
// stored entry and a cut-off descriptor are expected to fail on the CRC.
INSTANTIATE_TEST_SUITE_P(
    Faulty, BadEntry,
    ::testing::Values(
        BadRow{"bad_crc", StatusBadCrc, 0}, BadRow{"truncated_data", StatusReadFailed, 0},
        BadRow{"wrong_local_signature", StatusBadData, 0},
        BadRow{"header_cut_short", StatusBadData, 0},
        BadRow{"stored_one_byte", StatusBadData, 100000},  // offset beyond the end
        BadRow{"name_runs_past_end", StatusReadFailed, 0},
        BadRow{"method_7", StatusUnsupported, 0}, BadRow{"method_9", StatusUnsupported, 0},
        BadRow{"method_32", StatusUnsupported, 0},
        BadRow{"encrypted_stored", StatusEncrypted, 0},
        BadRow{"encrypted_method_7", StatusUnsupported, 0},
        BadRow{"streamed_stored", StatusBadCrc, 0},
        BadRow{"deflate_bad_block_type", StatusBadData, 0},  // a decoder's own failure
        BadRow{"descriptor_cut_off", StatusBadCrc, 0}),
    [](const auto& info) {
      // Only the shifted row gets a suffix, so the past-the-end case,
      // "stored_one_byte_offset_past_end", does not clash with the good row of the same archive.
      return std::string(info.param.name) + (info.param.offsetShift ? "_offset_past_end" : "");
    });

// ---- output paths and folders ----------------------------------------------------------------

TEST(OutputFolders, MissingFoldersAreMadeAndTheLastBecomesCurrent) {
  const fs::path dir = Scratch();
  const fs::path out = dir / "a" / "b" / "c" / "out.bin";
  // Offset 0 is the start of the one-byte archive's only entry. The three folders in the output
  // path do not exist yet.
  EXPECT_EQ(Extract(Archive("stored_one_byte"), out, 0), StatusOk);
  EXPECT_EQ(fs::file_size(out), 1u);
  // fs::equivalent compares the folders themselves, so two different spellings of the same folder
  // still match.
  EXPECT_TRUE(fs::equivalent(fs::current_path(), dir / "a" / "b" / "c"));
}

TEST(OutputFolders, BackslashesSeparateFoldersToo) {
  const fs::path dir = Scratch();
  // The folder part uses the platform separator while the rest uses backslashes. Both kinds must
  // split folders.
  const std::string out = dir.string() + "\\x\\y\\out.bin";
  EXPECT_EQ(ExtractEntry(Archive("stored_one_byte").c_str(), out.c_str(), 0, 0, nullptr, 0),
            StatusOk);
  EXPECT_TRUE(fs::exists(dir / "x" / "y" / "out.bin"));
}

struct FolderRow {
  const char* name;
  const char* relative;  // appended to the scratch folder
  uint16_t attributes;
};

class FolderEntry : public ::testing::TestWithParam<FolderRow> {};

// The archive entry is a one-byte file. A path ending in a separator, or the directory attribute,
// must still give StatusOk, make new/folder and write nothing into it.
TEST_P(FolderEntry, MakesTheFoldersAndNoFile) {
  const FolderRow r = GetParam();
  const fs::path dir = Scratch();
  const std::string out = dir.string() + r.relative;
  EXPECT_EQ(ExtractEntry(Archive("stored_one_byte").c_str(), out.c_str(), r.attributes, 0,
                         nullptr, 0),
            StatusOk);
  EXPECT_TRUE(fs::is_directory(dir / "new" / "folder"));
  EXPECT_TRUE(fs::is_empty(dir / "new" / "folder"));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FolderEntry,
    ::testing::Values(FolderRow{"trailing_backslash", "/new/folder\\", 0},
                      FolderRow{"trailing_slash", "/new/folder/", 0},
                      FolderRow{"directory_attribute", "/new/folder", DirectoryAttribute}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputPath, RelativePathIsTakenFromTheCurrentFolder) {
  const fs::path dir = Scratch();
  // The current folder is set to scratch and not restored. The next test that needs a known
  // current folder sets its own.
  fs::current_path(dir);
  EXPECT_EQ(Extract(Archive("stored_one_byte"), "rel/sub/out.bin", 0), StatusOk);
  EXPECT_TRUE(fs::exists(dir / "rel" / "sub" / "out.bin"));
}

TEST(OutputPath, TooLongIsRefusedWithWriteFailed) {
  const fs::path dir = Scratch();
  // Scratch plus "/" plus 260 characters is over the limit. The call must fail with
  // StatusWriteFailed before creating anything.
  const std::string out = dir.string() + "/" + std::string(260, 'n');
  EXPECT_EQ(Extract(Archive("stored_one_byte"), out, 0), StatusWriteFailed);
  EXPECT_TRUE(Listing(dir).empty());
}

TEST(OutputPath, LongestPathLeavesNoTemporaryFile) {
  const fs::path dir = Scratch();
  const std::string folder = dir.string() + "/";
  // This guarantees room for a name of at least three characters under the limit.
  ASSERT_LT(folder.size(), MaxPathLength - 2);
  // The name fills exactly what is left, so folder plus name is MaxPathLength characters.
  const std::string name(MaxPathLength - folder.size(), 'n');  // the path is 259 characters
  EXPECT_EQ(Extract(Archive("stored_32769"), folder + name, 0), StatusOk);
  EXPECT_EQ(Listing(dir), std::vector<std::string>{name});
  EXPECT_EQ(fs::file_size(folder + name), 32769u);
}

struct RoomRow {
  const char* name;
  size_t nameLength;  // of the output's name; its folder fills the rest of 259 characters
  const char* existing;  // a file already in the folder, or null
};

class TemporaryName : public ::testing::TestWithParam<RoomRow> {};

// The temporary file lives in the output's folder, so with little room left under the
// 259-character limit its name gets shorter, and it never takes an existing file's name.
TEST_P(TemporaryName, FitsTheLimitAndSparesExistingFiles) {
  const RoomRow r = GetParam();
  fs::path folder = Scratch();
  // length counts the folder plus one separator. Subfolders of up to 100 'f' characters are
  // appended until length plus nameLength reaches the limit. For example, with a 60-character
  // scratch path and a 12-character name: length 61, then 162 after a 100-character part, then 247
  // after an 84-character part, and 247 + 12 = 259.
  size_t length = folder.string().size() + 1;
  ASSERT_LT(length + 60, MaxPathLength);
  while (length + r.nameLength < MaxPathLength) {  // subfolders up to the wanted length
    const size_t part = std::min<size_t>(100, MaxPathLength - r.nameLength - length - 1);
    folder /= std::string(std::max<size_t>(part, 1), 'f');
    length = folder.string().size() + 1;
  }
  ASSERT_EQ(length + r.nameLength, MaxPathLength);
  fs::create_directories(folder);
  // The existing file takes a name ("~" or "~0") that the temporary name could otherwise have
  // used. It must keep its content, and the extraction must still succeed.
  if (r.existing) std::ofstream(folder / r.existing) << "keep";
  const fs::path out = folder / std::string(r.nameLength, 'n');
  EXPECT_EQ(Extract(Archive("stored_32769"), out, 0), StatusOk);
  EXPECT_EQ(fs::file_size(out), 32769u);
  if (r.existing) {
    EXPECT_EQ(ReadFile(folder / r.existing), "keep");
  }
  // Only the output and the existing file may remain, so no temporary file is left.
  EXPECT_EQ(Listing(folder).size(), r.existing ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Room, TemporaryName,
    ::testing::Values(RoomRow{"one_character", 1, nullptr},
                      RoomRow{"one_character_tilde_taken", 1, "~"},
                      RoomRow{"two_characters", 2, nullptr},
                      RoomRow{"two_characters_first_name_taken", 2, "~0"},
                      RoomRow{"eleven_characters", 11, nullptr},
                      RoomRow{"twelve_characters", 12, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputPath, EmptyOrMissingPathIsAWriteFailure) {
  // An empty output path and a null one must both be refused as write failures.
  EXPECT_EQ(ExtractEntry(Archive("stored_one_byte").c_str(), "", 0, 0, nullptr, 0),
            StatusWriteFailed);
  EXPECT_EQ(ExtractEntry(Archive("stored_one_byte").c_str(), nullptr, 0, 0, nullptr, 0),
            StatusWriteFailed);
}

TEST(OutputPath, FolderInTheWayOfTheFileIsAWriteFailure) {
  const fs::path dir = Scratch();
  // A folder with something inside sits where the output file should go. The call must fail and
  // leave that folder and its child as they were.
  fs::create_directories(dir / "out.bin" / "inside");
  EXPECT_EQ(Extract(Archive("stored_32769"), dir / "out.bin", 0), StatusWriteFailed);
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"out.bin"});
  EXPECT_TRUE(fs::is_directory(dir / "out.bin" / "inside"));
}

TEST(Archive, MissingArchiveIsAReadFailure) {
  const fs::path dir = Scratch();
  // A missing archive is a read failure, not a write failure, and nothing may be created in the
  // folder.
  EXPECT_EQ(Extract(Archive("no_such_archive"), dir / "out.bin", 0), StatusReadFailed);
  EXPECT_TRUE(Listing(dir).empty());
}

// ---- the Busy mark -----------------------------------------------------------------------------

struct BusyRow {
  const char* name;
  // A stamp of 0 stands for "never pumped", which is why stamped rows avoid 0.
  bool stamped;        // LastPumpTime set (else 0)
  // A negative value puts the stamp in the future, as when the clock is behind the stamp.
  int64_t pumpedAgo;   // ms before now of the last pump
  DecodeStatus expected;
};

class BusyMark : public ::testing::TestWithParam<BusyRow> {};

TEST_P(BusyMark, ThirtySecondRule) {
  const BusyRow r = GetParam();
  const fs::path dir = Scratch();
  // Busy is set as if another extraction were running, with a pending abort.
  Engine.Busy = true;
  Engine.AbortFlag = true;
  // The stamp is the current tick count minus pumpedAgo, cut to 32 bits. For example, 31000 puts
  // it 31 seconds back, past the 30 seconds after which the mark is taken as dead and the
  // extraction runs. With 25000 the call is refused with StatusBusy.
  Engine.LastPumpTime = r.stamped ? uint32_t(int64_t(platform::TickCount()) - r.pumpedAgo) : 0;
  // If the computed stamp happens to be 0, it is moved to 1, so a stamped row is never mistaken
  // for one that was never pumped.
  if (r.stamped && Engine.LastPumpTime == 0) Engine.LastPumpTime = 1;
  EXPECT_EQ(Extract(Archive("stored_one_byte"), dir / "out.bin", 0), r.expected);
  EXPECT_FALSE(Engine.AbortFlag);  // cleared before the guard, whatever it decides
  EXPECT_EQ(fs::exists(dir / "out.bin"), r.expected == StatusOk);
  // Busy stays set only when the call was refused. After a run that went ahead, it is cleared.
  EXPECT_EQ(Engine.Busy, r.expected == StatusBusy);
  // Busy is reset so that later tests do not start out marked busy.
  Engine.Busy = false;
}

INSTANTIATE_TEST_SUITE_P(
    Rule, BusyMark,
    ::testing::Values(BusyRow{"never_pumped_stays_busy", false, 0, StatusBusy},
                      BusyRow{"pumped_just_now", true, 0, StatusBusy},
                      BusyRow{"pumped_25_seconds_ago", true, 25000, StatusBusy},
                      BusyRow{"silent_for_31_seconds_taken_as_dead", true, 31000, StatusOk},
                      BusyRow{"clock_31_seconds_behind_also_dead", true, -31000, StatusOk}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- file time and attributes ----------------------------------------------------------------

TEST(OutputTime, DosTimeIsLocalTime) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows' local time is checked in tests/win";
#else
  // This POSIX TZ string gives US Eastern time, with summer time from the second Sunday in March
  // to the first Sunday in November. In July that makes UTC-4, so the fixture's 15:26:34 local is
  // 19:26:34 UTC.
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);  // summer: UTC-4
  tzset();
  const fs::path dir = Scratch();
  EXPECT_EQ(Extract(Archive("stored_one_byte"), dir / "out.bin", 0), StatusOk);
  struct stat st;
  ASSERT_EQ(stat((dir / "out.bin").c_str(), &st), 0);
  struct tm utc = {};
  utc.tm_year = 2021 - 1900;  // the fixture's 2021-07-14 15:26:34 local = 19:26:34 UTC
  utc.tm_mon = 6;
  utc.tm_mday = 14;
  utc.tm_hour = 19;
  utc.tm_min = 26;
  utc.tm_sec = 34;
  // timegm reads the fields as UTC whatever TZ says, so the expected instant does not depend on
  // the zone set above.
  EXPECT_EQ(st.st_mtime, timegm(&utc));
  // TZ is removed rather than restored to any earlier value.
  unsetenv("TZ");
  tzset();
#endif
}

TEST(OutputTime, InvalidDateLeavesTheTimeOfWriting) {
  const fs::path dir = Scratch();
  const auto before = fs::file_time_type::clock::now();
  EXPECT_EQ(Extract(Archive("invalid_date"), dir / "out.bin", 0), StatusOk);
  // With an invalid date no entry time is applied, so the file keeps roughly the time it was
  // written. abs allows up to 60 seconds either way.
  const auto age = fs::last_write_time(dir / "out.bin") - before;
  EXPECT_LT(std::chrono::abs(age), std::chrono::seconds(60));
}

TEST(OutputAttributes, ReadOnlyBitIsGiven) {
  const fs::path dir = Scratch();
  // Attribute 0x01 is expected to leave the file without owner write permission.
  EXPECT_EQ(Extract(Archive("stored_one_byte"), dir / "out.bin", 0, 0x01), StatusOk);
  const auto perms = fs::status(dir / "out.bin").permissions();
  EXPECT_EQ(perms & fs::perms::owner_write, fs::perms::none);
  // Owner write permission is given back once the check is done, so the file is left writable.
  fs::permissions(dir / "out.bin", fs::perms::owner_write, fs::perm_options::add);
}

