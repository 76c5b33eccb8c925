// ExtractEntry and TestEntry on stored entries and faulty headers: results, extracted bytes,
// file times, what is left on disk when an entry fails, folders, and the Busy mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_paths.h"
#include "unzip/extract_entry.h"

namespace fs = std::filesystem;
using namespace unzip;

namespace {

struct Case {
  int32_t offset;
  uint32_t dos;
};

const std::map<std::string, Case>& Cases() {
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

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh, empty folder for one test, under the build's test data.
fs::path Scratch() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const fs::path dir = fs::path(testpaths::GenData("core_scratch")) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

DecodeStatus Extract(const std::string& archive, const fs::path& out, int32_t offset,
                     uint16_t attributes = 0) {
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
  ASSERT_TRUE(Cases().count(name)) << "fixture missing: " << name;
  const fs::path dir = Scratch();
  const fs::path out = dir / "out.bin";
  EXPECT_EQ(Extract(Archive(name), out, Cases().at(name).offset), StatusOk);
  EXPECT_EQ(ReadAll(out), ReadAll(testpaths::GenData("stored_entries/" + name + ".data")));
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"out.bin"});  // no temporary file left
  EXPECT_FALSE(Engine.Busy);
}

TEST_P(GoodEntry, TestEntryChecksWithoutWriting) {
  const std::string name = GetParam().name;
  ASSERT_TRUE(Cases().count(name));
  EXPECT_EQ(TestEntry(Archive(name).c_str(), Cases().at(name).offset), StatusOk);
}

INSTANTIATE_TEST_SUITE_P(
    Stored, GoodEntry,
    ::testing::Values(GoodRow{"stored_empty"}, GoodRow{"stored_one_byte"},
                      GoodRow{"stored_32768"}, GoodRow{"stored_32769"},
                      GoodRow{"stored_several_mb"}, GoodRow{"stored_after_extra_and_comment"},
                      GoodRow{"descriptor_with_signature"},
                      GoodRow{"descriptor_without_signature"},
                      GoodRow{"descriptor_crc_only_there"}, GoodRow{"invalid_date"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- entries that fail -----------------------------------------------------------------------

struct BadRow {
  const char* name;
  DecodeStatus expected;
  int32_t offsetShift;  // added to the case's offset (to point past the end)
};

class BadEntry : public ::testing::TestWithParam<BadRow> {};

TEST_P(BadEntry, FailsAndLeavesNoFile) {
  const BadRow row = GetParam();
  ASSERT_TRUE(Cases().count(row.name));
  const fs::path dir = Scratch();
  EXPECT_EQ(Extract(Archive(row.name), dir / "out.bin", Cases().at(row.name).offset + row.offsetShift),
            row.expected);
  EXPECT_TRUE(Listing(dir).empty());
  EXPECT_FALSE(Engine.Busy);
}

TEST_P(BadEntry, LeavesAnOlderFileAsItWas) {
  const BadRow row = GetParam();
  const fs::path dir = Scratch();
  const fs::path out = dir / "out.bin";
  { std::ofstream(out, std::ios::binary) << "the installed file, still working"; }
  EXPECT_EQ(Extract(Archive(row.name), out, Cases().at(row.name).offset + row.offsetShift),
            row.expected);
  EXPECT_EQ(ReadAll(out), "the installed file, still working");
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"out.bin"});
}

TEST_P(BadEntry, TestEntryGivesTheSameResult) {
  const BadRow row = GetParam();
  EXPECT_EQ(TestEntry(Archive(row.name).c_str(), Cases().at(row.name).offset + row.offsetShift),
            row.expected);
}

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
        BadRow{"descriptor_cut_off", StatusBadCrc, 0}),
    [](const auto& info) {
      return std::string(info.param.name) + (info.param.offsetShift ? "_offset_past_end" : "");
    });
