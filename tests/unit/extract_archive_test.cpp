// Whole-archive extraction: what lands in the target folder (and nowhere else), the outcome it
// reports, archives made by other tools, self-extractors, and the folder helpers.
// Archives come from tests/fixtures/zip_extract.py, zip_reader.py and zip_tools.py.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "test_files.h"
#include "test_paths.h"
#include "unzip/engine.h"
#include "zip/ExtractArchive.h"
#include "zip/ZipRead.h"

namespace fs = std::filesystem;

namespace {

using testfiles::ReadFile;
using testfiles::EnginePath;

// Returns the file's modification time in whole seconds, or 0 when stat fails, so a missing file
// compares as time 0 instead of stopping the test.
time_t ModifiedTime(const fs::path& p) {
  struct stat st;
  return stat(p.string().c_str(), &st) == 0 ? st.st_mtime : 0;
}


// Everything below `root`: relative paths with "/", folders ending in "/", mapped to contents
// (empty for folders).
std::map<std::string, std::string> Listing(const fs::path& root) {
  // A std::map keeps its keys sorted, so comparing two listings does not depend on the order the
  // directory iterator visits entries.
  std::map<std::string, std::string> all;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    // generic_string gives "/" separators on every platform, so the expected keys can always be
    // written with "/".
    std::string rel = item.path().lexically_relative(root).generic_string();
    if (item.is_directory())
      all[rel + "/"] = "";
    else
      all[rel] = ReadFile(item.path());
  }
  return all;
}

// Builds 400 numbered lines of the same sentence, giving a long text that compresses well. The
// cases below compare against the whole text or its first 500 characters.
std::string LongText() {
  std::string s;
  for (int i = 0; i < 400; ++i) s += "line " + std::to_string(i) + " of a text that deflates well\n";
  return s;
}

// A scratch area per test: scratch/outer/target/ is the target, so names climbing one or two
// levels would still land inside scratch, where the listing sees them.
class ExtractArchiveTest : public ::testing::Test {
 protected:
  // The current folder is saved first because the engine moves it and TearDown puts it back. The
  // scratch name ends in the running test's name, for example
  // "extract_WritesExactlyTheSafeGoodEntries". Any leftover from an earlier run is removed before
  // the folder is made again.
  void SetUp() override {
    saved_ = fs::current_path();
    scratch_ = fs::temp_directory_path() /
               (testpaths::ScratchPrefix() + "extract_" + std::string(::testing::UnitTest::GetInstance()
                                                  ->current_test_info()
                                                  ->name()));
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
    // Only the scratch folder is created here. Neither outer/ nor outer/target/ exists before
    // extraction, so checking that the target exists afterwards shows that the extraction made it.
    target_ = scratch_ / "outer" / "target";
  }
  void TearDown() override {
    fs::current_path(saved_);  // the engine leaves the current folder where it made files
    fs::remove_all(scratch_);
  }
  // Hands the engine its own form of the target path with a trailing backslash.
  // ForceFoldersAndFolderExists shows that without that backslash the last character of the path
  // is dropped.
  zip::ExtractOutcome Extract(const std::string& archive) {
    return zip::ExtractArchive(archive, EnginePath(target_) + "\\");
  }
  // The scratch area afterwards, seen from the target folder ("../" entries are outside it).
  std::map<std::string, std::string> WhatWasWritten() {
    // Each path under scratch is rewritten relative to the target. For example,
    // "outer/target/a.txt" becomes "a.txt" and "outer/x" becomes "OUTSIDE:outer/x". No expected
    // map holds an OUTSIDE key, so anything written outside the target makes the comparison fail.
    std::map<std::string, std::string> seen;
    for (auto& [rel, content] : Listing(scratch_)) {
      // The two folders that always surround the target are skipped, so an extraction that writes
      // nothing yields an empty map.
      if (rel == "outer/" || rel == "outer/target/") continue;
      const std::string prefix = "outer/target/";
      seen[rel.compare(0, prefix.size(), prefix) == 0 ? rel.substr(prefix.size())
                                                      : "OUTSIDE:" + rel] = content;
    }
    return seen;
  }
  fs::path saved_, scratch_, target_;
};

// One row of expectations. "what" labels the trace, and "written" is the expected WhatWasWritten
// map. extracted and failed are the counts in the outcome. firstFailed and firstStatus are "" and
// 0 when no entry fails. unreadable and cutShort are the two outcome flags.
struct ExtractCase {
  const char* what;
  std::string archive;
  std::map<std::string, std::string> written;  // relative to the target; folders end in "/"
  int extracted, failed;
  const char* firstFailed;
  int firstStatus;
  bool unreadable, cutShort;
};

TEST_F(ExtractArchiveTest, WritesExactlyTheSafeGoodEntries) {
  // Twenty copies of this line make up the content expected for docs/sub/a.txt.
  const std::string inside = std::string("inside two folders\n");
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += inside;
  std::string deep;
  for (int i = 0; i < 30; ++i) deep += "deep file\n";
  const std::string text = LongText();

  // The unsafe archive reports its first refused name with a backslash ("..\\x") and counts 12
  // refusals. A cut-short directory (bad_second_header) still keeps the entry read before the bad
  // header. The unadjusted self-extractor is reported as cut short, not as unreadable.
  const ExtractCase cases[] = {
      {"folder entries become folders, parents first",
       testpaths::GenData("zip_extract/folders.zip"),
       {{"docs/", ""}, {"docs/sub/", ""}, {"docs/sub/a.txt", twenty}, {"empty_dir/", ""}},
       4, 0, "", 0, false, false},
      {"files in folders without folder entries",
       testpaths::GenData("zip_extract/no_folder_entries.zip"),
       {{"x/", ""}, {"x/y/", ""}, {"x/y/z.txt", deep}, {"x/w.txt", "shallow\n"},
        {"top.txt", "top\n"}},
       3, 0, "", 0, false, false},
      {"duplicate names: the first stays, the later one is refused",
       testpaths::GenData("zip_extract/duplicates.zip"),
       {{"same.txt", "the earlier one\n"}, {"other.txt", "other\n"}}, 2, 1, "same.txt",
       zip::DuplicateName, false, false},
      {"unsafe names passed over and counted, nothing written outside",
       testpaths::GenData("zip_extract/unsafe.zip"),
       {{"ok.txt", "safe\n"}, {"also_ok/", ""},
        {"also_ok/..name.txt", "dots inside a name are fine\n"}},
       2, 12, "..\\x", zip::UnsafeName, false, false},
      {"corrupt entries leave no file, the others extract",
       testpaths::GenData("zip_extract/corrupt.zip"),
       {{"good1.txt", text.substr(0, 500)}, {"good2.txt", text}, {"good3.txt", "last good\n"}},
       3, 3, "bad_crc.txt", unzip::StatusBadCrc, false, false},
      {"not an archive: target made, nothing else",
       testpaths::GenData("zip_extract/not_archive.txt"), {}, 0, 0, "", 0, true, false},
      {"missing archive: target made, nothing else",
       testpaths::GenData("zip_extract/no_such.zip"), {}, 0, 0, "", 0, true, false},
      {"empty archive: target made, a success", testpaths::GenData("zip_extract/empty.zip"), {},
       0, 0, "", 0, false, false},
      {"directory offset past the end record: unreadable",
       testpaths::GenData("zip_reader/dir_past_end.zip"), {}, 0, 0, "", 0, true, false},
      {"malformed second header: the walk is reported cut short",
       testpaths::GenData("zip_reader/bad_second_header.zip"), {{"one.txt", "first\n"}}, 1, 0,
       "", 0, false, true},
      {"self-extractor with adjusted offsets", testpaths::GenData("zip_extract/sfx_adjusted.exe"),
       {{"readme.txt", "from a self-extractor\n"}, {"bin/", ""}, {"bin/tool.dat", text}}, 2, 0,
       "", 0, false, false},
      {"self-extractor with unadjusted offsets fails cleanly",
       testpaths::GenData("zip_extract/sfx_unadjusted.exe"), {}, 0, 0, "", 0, false, true},
  };
  // Each case starts from an empty scratch area, so files from earlier cases cannot show up in
  // this case's listing.
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
    zip::ExtractOutcome o = Extract(c.archive);
    // The current folder is put back before listing, and before the next case removes the scratch
    // area the engine may have left it in.
    fs::current_path(saved_);
    // The target is expected even for the missing and non-archive cases, so the folder is made
    // before the archive is read.
    EXPECT_TRUE(fs::is_directory(target_));
    EXPECT_EQ(WhatWasWritten(), c.written);
    EXPECT_EQ(o.Extracted, c.extracted);
    EXPECT_EQ(o.Failed, c.failed);
    EXPECT_EQ(o.FirstFailedName, c.firstFailed);
    EXPECT_EQ(o.FirstFailedStatus, c.firstStatus);
    EXPECT_EQ(o.ArchiveUnreadable, c.unreadable);
    EXPECT_EQ(o.DirectoryCutShort, c.cutShort);
    // Succeeded must be true exactly when nothing failed and neither flag is set. For example, the
    // duplicates row (failed 1) must report false.
    EXPECT_EQ(o.Succeeded(), c.failed == 0 && !c.unreadable && !c.cutShort);
  }
}

// If any unsafe name in the archive had been taken as written, it would land at one of these
// absolute paths (each platform has its own root forms) or in the folder the test started from.
TEST_F(ExtractArchiveTest, UnsafeNamesReachNoAbsoluteLocation) {
  Extract(testpaths::GenData("zip_extract/unsafe.zip"));
  fs::current_path(saved_);
#ifdef _WIN32
  const char* places[] = {"C:\\x", "C:\\w", "\\x", "\\z", "\\\\server\\share\\x"};
#else
  const char* places[] = {"/x", "/z", "/w", "/y", "/v"};
#endif
  for (const char* place : places) EXPECT_FALSE(fs::exists(place)) << place;
  // These names are checked against the starting folder, which catches names resolved against the
  // process's current folder instead of the target.
  for (const char* name : {"x", "y", "w"}) EXPECT_FALSE(fs::exists(saved_ / name)) << name;
}

TEST_F(ExtractArchiveTest, ReportsEveryEntryOnceInOrder) {
  std::vector<std::string> names;
  std::vector<int> results;
  // The callback receives each entry's name and its integer result. The test expects exactly one
  // call per entry, in archive order.
  zip::ExtractArchive(testpaths::GenData("zip_extract/corrupt.zip"), EnginePath(target_) + "\\",
                      [&](const std::string& name, int result) {
                        names.push_back(name);
                        results.push_back(result);
                      });
  const std::vector<std::string> expected = {"good1.txt", "bad_crc.txt", "good2.txt",
                                             "cut.txt",   "flipped.txt", "good3.txt"};
  // ASSERT stops here on a mismatch, so the result checks below never index past a vector that is
  // too short.
  ASSERT_EQ(names, expected);
  EXPECT_EQ(results[0], unzip::StatusOk);
  EXPECT_EQ(results[1], unzip::StatusBadCrc);
  EXPECT_EQ(results[2], unzip::StatusOk);
  // For the cut stream and the flipped byte, only failure is required; the exact status is not
  // pinned.
  EXPECT_NE(results[3], unzip::StatusOk) << "stream cut in half";
  EXPECT_NE(results[4], unzip::StatusOk) << "flipped data byte";
  EXPECT_EQ(results[5], unzip::StatusOk);
}

// The entry's MS-DOS time 2019-11-30 23:59:58 is local time. Natively the zone is set to one with
// summer time in November (Sydney, UTC+11 then), and the expected instant is written out, so a
// conversion that ignores the zone or its summer time is caught. Windows takes its zone from
// the system: there the time read back through the C library's localtime (the other direction,
// not the engine's code) must show the entry's fields.
TEST_F(ExtractArchiveTest, KeepsTheEntryModificationTime) {
#ifndef _WIN32
  // A copy is kept because the string getenv returns may be changed by the setenv call that
  // follows.
  const char* oldZone = std::getenv("TZ");
  const std::string saved = oldZone ? oldZone : "";
  // This POSIX TZ string means standard time is UTC+10, and summer time runs from the first Sunday
  // in October to the first Sunday in April at 03:00. November therefore falls in summer time at
  // UTC+11.
  setenv("TZ", "AEST-10AEDT,M10.1.0,M4.1.0/3", 1);
  // tzset makes the C library re-read TZ before the engine converts any time.
  tzset();
#endif
  Extract(testpaths::GenData("zip_extract/folders.zip"));
  fs::current_path(saved_);
  const time_t written = ModifiedTime(target_ / "docs" / "sub" / "a.txt");
#ifdef _WIN32
  const std::tm* local = std::localtime(&written);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ((std::vector<int>{local->tm_year + 1900, local->tm_mon + 1, local->tm_mday,
                              local->tm_hour, local->tm_min, local->tm_sec}),
            (std::vector<int>{2019, 11, 30, 23, 59, 58}));
#else
  // Subtracting 11 hours of Sydney summer time from the local 23:59:58 gives 12:59:58 UTC on the
  // same day.
  EXPECT_EQ(written, time_t(1575118798));  // 2019-11-30 12:59:58 UTC
  // The previous zone is put back, or TZ is removed if it was unset, so later tests see the
  // process's original zone.
  if (oldZone)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
#endif
}

// Archives of one tree by Python's zipfile, 7-Zip, zip (also streamed to a pipe) and bsdtar,
// and a self-extractor adjusted by `zip -A`: same contents and times as the tree.
TEST_F(ExtractArchiveTest, ArchivesMadeByOtherToolsMatchTheirTree) {
  const fs::path src = fs::path(testpaths::GenData("zip_tools/src"));
  // The source tree the fixture archives were made from; its listing is what every full archive
  // must reproduce.
  const std::map<std::string, std::string> tree = Listing(src);
  std::map<std::string, std::string> streamedPart;
  // The streamed archive is expected to hold only these three entries. tree.at throws if the tree
  // lacks one of them.
  for (const char* f : {"readme.txt", "docs/", "docs/guide.txt"}) streamedPart[f] = tree.at(f);
  struct Row {
    const char* archive;
    const std::map<std::string, std::string>* expected;
  };
  const Row rows[] = {{"by_zipfile.zip", &tree}, {"by_7z.zip", &tree}, {"by_zip.zip", &tree},
                      {"by_bsdtar.zip", &tree},  {"sfx_zip_a.exe", &tree},
                      {"by_zip_stdin.zip", &streamedPart}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.archive);
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
    zip::ExtractOutcome o = Extract(testpaths::GenData(std::string("zip_tools/") + row.archive));
    fs::current_path(saved_);
    // On failure, the message shows which entry failed first and with what status.
    EXPECT_TRUE(o.Succeeded()) << o.FirstFailedName << " " << o.FirstFailedStatus;
    EXPECT_EQ(WhatWasWritten(), *row.expected);
    // Only files are checked for times; keys ending in "/" are folders and are skipped.
    for (const auto& [rel, content] : *row.expected) {
      if (rel.back() == '/') continue;
      EXPECT_EQ(ModifiedTime(target_ / rel), ModifiedTime(src / rel)) << rel;
    }
  }
}

TEST_F(ExtractArchiveTest, UnadjustedSelfExtractorIsAnArchiveThatFailsCleanly) {
  const std::string sfx = testpaths::GenData("zip_tools/sfx_plain.exe");
  // The file must be recognised as an archive, so the later failure comes from its offsets and not
  // from detection.
  EXPECT_TRUE(zip::ProbeArchive(sfx.c_str()));
  // The current folder is restored after the probe, as after every engine call in these tests.
  fs::current_path(saved_);
  zip::ExtractOutcome o = Extract(sfx);
  fs::current_path(saved_);
  EXPECT_FALSE(o.Succeeded());
  EXPECT_EQ(o.Extracted, 0);
  // An empty result means nothing was written inside the target or outside it.
  EXPECT_TRUE(WhatWasWritten().empty());
}

// The rows share one scratch area that is not cleared between them, so each expected listing
// includes the folders made by earlier rows. "abc" without a trailing backslash makes "ab" only.
// The empty path adds nothing.
TEST_F(ExtractArchiveTest, ForceFoldersAndFolderExists) {
  const std::string base = EnginePath(scratch_);
  struct Row {
    const char* what;
    std::string path;
    std::vector<std::string> made;  // relative to scratch, "/" separated
  };
  const Row rows[] = {
      {"two missing levels, parents first", base + "\\a\\b\\", {"a/", "a/b/"}},
      {"existing folder: nothing new", base + "\\a\\", {"a/", "a/b/"}},
      {"no trailing backslash: last character dropped", base + "\\abc", {"a/", "a/b/", "ab/"}},
      {"empty path", "", {"a/", "a/b/", "ab/"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    zip::ForceFolders(row.path);
    std::vector<std::string> made;
    for (auto& [rel, content] : Listing(scratch_)) made.push_back(rel);
    EXPECT_EQ(made, row.made);
  }
  // A plain file is added so that FolderExists can be shown to answer false for an existing path
  // that is not a folder.
  std::ofstream(scratch_ / "file.txt") << "x";
  // FolderExists is given the path without a trailing backslash, unlike ForceFolders.
  EXPECT_TRUE(zip::FolderExists(base + "\\a\\b"));
  EXPECT_FALSE(zip::FolderExists(base + "\\file.txt"));
  EXPECT_FALSE(zip::FolderExists(base + "\\missing"));
}

}  // namespace
