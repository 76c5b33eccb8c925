// The update decision and the path helpers of the update run: exact, case-sensitive comparisons
// and folder paths with one trailing backslash.
#include <gtest/gtest.h>

#include <string>

#include "app/VersionDecision.h"

namespace {

// One case for update::IsCurrentInstallation: versionRead says whether a version could be read at
// all, fileVersion and company are the strings found, and current is the expected answer.
struct DecisionRow {
  const char* name;
  bool versionRead;
  const char* fileVersion;
  const char* company;
  bool current;
};

// Only the first row matches both strings exactly; every other row changes one thing (unreadable
// version, a higher or lower digit, a leading zero, a blank, letter case, an empty maker) and
// expects false, so the decision is exact, case-sensitive string equality with no trimming or
// numeric comparison.
const DecisionRow kDecisions[] = {
    {"ExactVersionAndMaker", true, "2.2.3.2", "Ostrevanhalder", true},
    {"UnreadableVersionInstalls", false, "2.2.3.2", "Ostrevanhalder", false},
    {"OlderInstalls", true, "2.2.3.1", "Ostrevanhalder", false},
    {"HigherInstallsToo", true, "2.2.3.3", "Ostrevanhalder", false},
    {"NoNumericComparison", true, "2.2.3.02", "Ostrevanhalder", false},
    {"TrailingBlankInVersion", true, "2.2.3.2 ", "Ostrevanhalder", false},
    {"CompanyInOtherCase", true, "2.2.3.2", "ostrevanhalder", false},
    {"CompanyWithTrailingBlank", true, "2.2.3.2", "Ostrevanhalder ", false},
    {"CompanyWithLeadingBlank", true, "2.2.3.2", " Ostrevanhalder", false},
    {"CompanyMissing", true, "2.2.3.2", "", false},
};

class UpdateDecision : public testing::TestWithParam<DecisionRow> {};

TEST_P(UpdateDecision, IsExact) {
  const DecisionRow& row = GetParam();
  EXPECT_EQ(update::IsCurrentInstallation(row.versionRead, row.fileVersion, row.company),
            row.current);
}

// Each row's name becomes its test name, so names must stay unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Rows, UpdateDecision, testing::ValuesIn(kDecisions),
                         [](const testing::TestParamInfo<DecisionRow>& info) {
                           return std::string(info.param.name);
                         });

TEST(WithTrailingBackslash, AddsOneOnlyWhenMissing) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"C:\\", "C:\\"},
      {"C:\\Apps", "C:\\Apps\\"},
      {"C:\\Apps\\", "C:\\Apps\\"},
      {"C:\\Apps/", "C:\\Apps/\\"},  // only a backslash counts
      {"x", "x\\"},
  };
  // A slash is passed through and still gets a backslash after it; a path already ending in a
  // backslash, such as a drive root, is unchanged.
  for (const auto& row : rows) EXPECT_EQ(WithTrailingBackslash(row.in), row.out) << row.in;
}

TEST(IsDotEntry, OnlyTheTwoFolderLinks) {
  EXPECT_TRUE(IsDotEntry("."));
  EXPECT_TRUE(IsDotEntry(".."));
  // The empty name and names that only start or end with dots are not dot entries.
  for (const char* name : {"...", ".x", "..x", "x.", "", "a"}) EXPECT_FALSE(IsDotEntry(name)) << name;
}

}  // namespace
