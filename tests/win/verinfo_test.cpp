// TVerInfoRes over the stand-in Korvalinth.exe programs of the end-to-end tests, one per
// version-resource shape: the answers it gives and the failures of construction.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_paths.h"
#include "verinfo/VerInfo.h"

namespace {

// Builds KORV_FAKES_DIR/<shape>/Korvalinth.exe and passes it through testpaths::ForThisPlatform.
std::string Fake(const std::string& shape) {
  return testpaths::ForThisPlatform(std::string(KORV_FAKES_DIR) + "/" + shape + "/Korvalinth.exe");
}

struct ReadRow {
  const char* shape;
  const char* fileVersion;
  const char* company;
  const char* versionString;  // StringValue(2), the "FileVersion" key
  std::vector<std::string> flags;
};

const ReadRow kReads[] = {
    {"current", "2.2.3.2", "Ostrevanhalder", "2.2.3.2", {}},
    {"string_differs", "2.2.3.2", "Ostrevanhalder", "1.0.0.0", {}},
    {"fixed_differs", "2.2.3.1", "Ostrevanhalder", "2.2.3.2", {}},
    {"company_case", "2.2.3.2", "OSTREVANHALDER", "2.2.3.2", {}},
    {"company_blank", "2.2.3.2", "Ostrevanhalder ", "2.2.3.2", {}},
    {"no_company", "2.2.3.2", "", "2.2.3.2", {}},
    {"other_language", "2.2.3.2", "", "", {}},
    {"two_translations", "2.2.3.2", "Ostrevanhalder", "2.2.3.2", {}},
    {"newer", "2.2.10.0", "Ostrevanhalder", "2.2.10.0", {}},
    {"flags_all", "10.0.0.1", "Ostrevanhalder", "10.0.0.1",
     {"Pre-release", "Private build", "Special build", "Debug"}},
    {"flags_unmasked", "65535.65535.65535.65535", "Ostrevanhalder", "x", {"Debug"}},
};

class VerInfoReads : public testing::TestWithParam<ReadRow> {};

TEST_P(VerInfoReads, Answers) {
  const ReadRow& row = GetParam();
  TVerInfoRes info(Fake(row.shape));
  EXPECT_EQ(info.FileVersion(), row.fileVersion);
  EXPECT_EQ(info.CompanyName(), row.company);
  EXPECT_EQ(info.StringValue(2), row.versionString);
  std::vector<std::string> flags;
  // Copies the flag names into a vector, so the whole list is compared in one check, order
  // included.
  for (int i = 0; i < info.FlagNames().Count(); ++i) flags.push_back(info.FlagNames()[i]);
  EXPECT_EQ(flags, row.flags);
}

INSTANTIATE_TEST_SUITE_P(Shapes, VerInfoReads, testing::ValuesIn(kReads),
                         [](const testing::TestParamInfo<ReadRow>& info) {
                           return std::string(info.param.shape);
                         });

// The exception class each failing row expects.
enum class Failure { NoVerInfo, VerInfo, NoFixed };

struct FailRow {
  const char* name;
  std::string path;
  Failure kind;
  const char* message;
};

class VerInfoFails : public testing::TestWithParam<FailRow> {};

TEST_P(VerInfoFails, WithClassAndMessage) {
  const FailRow& row = GetParam();
  // Each catch clause checks that the row expected that class and that the message matches; an
  // exception of any other class escapes the test and fails it.
  try {
    TVerInfoRes info(row.path);
    FAIL() << "no exception";
  } catch (const ENoVerInfoError& e) {
    EXPECT_EQ(row.kind, Failure::NoVerInfo);
    EXPECT_STREQ(e.what(), row.message);
  } catch (const EVerInfoError& e) {
    EXPECT_EQ(row.kind, Failure::VerInfo);
    EXPECT_STREQ(e.what(), row.message);
  } catch (const eNoFixeVerInfo& e) {
    EXPECT_EQ(row.kind, Failure::NoFixed);
    EXPECT_STREQ(e.what(), row.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, VerInfoFails,
    testing::Values(
        FailRow{"no_version", Fake("no_version"), Failure::NoVerInfo, "No Version Info Available."},
        FailRow{"missing_file", Fake("none"), Failure::NoVerInfo, "No Version Info Available."},
        FailRow{"no_translation", Fake("no_translation"), Failure::VerInfo, "No language info."},
        FailRow{"no_fixed", Fake("no_fixed"), Failure::NoFixed, "No fixed file info"}),
    [](const testing::TestParamInfo<FailRow>& info) { return std::string(info.param.name); });

// A path outside every ANSI code page (Greek and Japanese together) reaches the version
// functions whole: the reader takes UTF-8 and calls the wide functions.
TEST(VerInfoPaths, FolderNameOutsideTheSystemCodePage) {
  namespace fs = std::filesystem;
  const std::string folderName = "Korvalinth \xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1 "
                                 "\xE6\x97\xA5\xE6\x9C\xAC";
  // u8path reads the name's bytes as UTF-8, whatever the system code page is.
  const fs::path folder = fs::temp_directory_path() / fs::u8path(folderName);
  fs::create_directories(folder);
  fs::copy_file(fs::u8path(Fake("current")), folder / "Korvalinth.exe",
                fs::copy_options::overwrite_existing);
  {
    TVerInfoRes info((folder / "Korvalinth.exe").u8string());
    EXPECT_EQ(info.FileVersion(), "2.2.3.2");
    EXPECT_EQ(info.CompanyName(), "Ostrevanhalder");
  }
  fs::remove_all(folder);
}

TEST(VersionText, FourDecimalHalvesWithoutLeadingZeros) {
  // The two arguments give the high and low 32 bits; each is split into 16-bit halves, high half
  // first, so 0x00020002 and 0x00030002 become 2.2 and 3.2.
  EXPECT_EQ(VersionText(0x00020002, 0x00030002), "2.2.3.2");
  EXPECT_EQ(VersionText(0x000A0000, 0x00000001), "10.0.0.1");
  // 0xFFFF0000 yields 65535 and then 0.
  EXPECT_EQ(VersionText(0xFFFFFFFF, 0xFFFF0000), "65535.65535.65535.0");
}

}  // namespace
