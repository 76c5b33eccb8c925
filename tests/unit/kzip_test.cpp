// The kzip command-line tool, run as a separate program: exit codes, the one-line errors that
// name archive and entry, test writing nothing, and relative paths made absolute before the
// engine (which changes the current folder) sees them. Archives from the zip_*.py fixtures.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "test_files.h"
#include "test_paths.h"
#include "zip_bytes.h"

namespace fs = std::filesystem;

namespace {

using testfiles::ReadFile;

std::string KzipProgram() {
#ifdef _WIN32
  return testpaths::GenData("../kzip/kzip.exe");
#else
  return testpaths::GenData("../kzip/kzip");
#endif
}

std::string Q(const std::string& s) { return "\"" + s + "\""; }

struct Result {
  int exit = -1;
  std::string out, err;
};

std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> all;
  for (const auto& item : fs::recursive_directory_iterator(root))
    all.insert(item.path().lexically_relative(root).generic_string() +
               (item.is_directory() ? "/" : ""));
  return all;
}

class KzipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = fs::temp_directory_path() /
               (testpaths::ScratchPrefix() + "kzip_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(scratch_);
    fs::create_directories(scratch_ / "work");
    work_ = scratch_ / "work";
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // Runs kzip with `args` in the folder `cwd`, capturing its output streams.
  Result RunKzip(const std::string& args, const fs::path& cwd) {
    const fs::path out = scratch_ / "stdout.txt", err = scratch_ / "stderr.txt";
#ifdef _WIN32
    const std::string cd = "cd /d ";  // cmd's cd changes the drive only with /d
#else
    const std::string cd = "cd ";
#endif
    std::string command = cd + Q(cwd.string()) + " && " + Q(KzipProgram()) + " " + args + " > " +
                          Q(out.string()) + " 2> " + Q(err.string());
#ifdef _WIN32
    command = "\"" + command + "\"";  // cmd /c strips one pair of outer quotes
#endif
    Result r;
    fs::remove(out);  // a run that never started must not show the last run's output
    fs::remove(err);
    // -1: the command processor did not start at all (seen under Wine on a loaded machine), so
    // kzip never ran; that is not kzip's result, so the run is tried again.
    int status = -1;
    for (int attempt = 0; attempt < 3 && status == -1; ++attempt) status = std::system(command.c_str());
#ifdef _WIN32
    r.exit = status;
#else
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
  }
  fs::path scratch_, work_;
};

std::string Data(const std::string& rel) { return testpaths::GenData(rel); }

TEST_F(KzipTest, ExitCodesAndMessages) {
  struct Row {
    const char* what;
    std::string args;
    int exit;
    const char* inOut;  // substring of stdout ("" for none)
    const char* inErr;  // substring of stderr ("" for none)
  };
  const std::string notArchive = Data("zip_extract/not_archive.txt");
  const std::string corrupt = Data("zip_extract/corrupt.zip");
  const Row rows[] = {
      {"list: sizes, method, CRC and time", "list " + Q(Data("zip_tools/by_zipfile.zip")), 0,
       "d600536b  2015-06-10 08:09:16  docs\\guide.txt", ""},
      {"list shows length and method", "list " + Q(Data("zip_tools/by_zipfile.zip")), 0,
       "     30890  deflated", ""},
      {"list counts the entries", "list " + Q(Data("zip_tools/by_7z.zip")), 0, "6 entries", ""},
      {"list: not an archive", "list " + Q(notArchive), 1, "", "not_archive.txt: not a ZIP archive"},
      {"test: not an archive", "test " + Q(notArchive), 1, "", "not a ZIP archive"},
      {"extract: not an archive", "extract " + Q(notArchive) + " -d out", 1, "",
       "not a ZIP archive"},
      {"list: missing file", "list " + Q(Data("zip_extract/missing.zip")), 1, "",
       "missing.zip: not a ZIP archive"},
      {"list: empty archive", "list " + Q(Data("zip_extract/empty.zip")), 0, "0 entries", ""},
      {"test: empty archive", "test " + Q(Data("zip_extract/empty.zip")), 0, "0 entries", ""},
      {"extract: empty archive", "extract " + Q(Data("zip_extract/empty.zip")) + " -d out", 0,
       "0 entries extracted", ""},
      {"test: every good entry of a streamed archive", "test " + Q(Data("zip_tools/by_bsdtar.zip")),
       0, "6 entries tested, 0 failed", ""},
      {"test: a failed entry is named", "test " + Q(corrupt), 3, "3 failed",
       "corrupt.zip: bad_crc.txt: CRC-32 mismatch"},
      {"extract: a failed entry is named", "extract " + Q(corrupt) + " -d out", 3, "3 failed",
       "corrupt.zip: flipped.txt: "},
      {"extract: unsafe names named", "extract " + Q(Data("zip_extract/unsafe.zip")) + " -d out", 3,
       "2 entries extracted, 12 failed", "unsafe.zip: a\\..\\..\\x: unsafe name"},
      {"list: directory cut short", "list " + Q(Data("zip_reader/bad_second_header.zip")), 3,
       "1 entry", "malformed header"},
      {"no arguments", "", 2, "", "usage: kzip"},
      {"unknown command", "frob " + Q(corrupt), 2, "", "usage: kzip"},
      {"extract with a stray argument", "extract " + Q(corrupt) + " out", 2, "", "usage: kzip"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Result r = RunKzip(row.args, work_);
    EXPECT_EQ(r.exit, row.exit) << r.err;
    EXPECT_NE(r.out.find(row.inOut), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(row.inErr), std::string::npos) << r.err;
    if (row.exit == 0) {
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST_F(KzipTest, TestWritesNothing) {
  Result r = RunKzip("test " + Q(Data("zip_extract/folders.zip")), work_);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(Tree(work_).empty());
  EXPECT_EQ(Tree(scratch_), (std::set<std::string>{"stdout.txt", "stderr.txt", "work/"}));
}

TEST_F(KzipTest, RelativePathsAreMadeAbsolute) {
  const std::set<std::string> expected = {"x/", "x/y/", "x/y/z.txt", "x/w.txt", "top.txt"};
  // Relative target folder: the engine's folder changes must not move later entries.
  Result r = RunKzip("extract " + Q(Data("zip_extract/no_folder_entries.zip")) + " -d out", work_);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(Tree(work_ / "out"), expected);
  // Relative archive path: the engine reopens the archive for every entry.
  const fs::path archiveFolder = fs::path(Data("zip_extract"));
  r = RunKzip("extract no_folder_entries.zip -d " + Q((work_ / "second").string()), archiveFolder);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(Tree(work_ / "second"), expected);
  // No folder given: the current one.
  fs::create_directories(work_ / "here");
  r = RunKzip("extract " + Q(Data("zip_extract/no_folder_entries.zip")), work_ / "here");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(Tree(work_ / "here"), expected);
  EXPECT_EQ(ReadFile(work_ / "here" / "x" / "w.txt"), "shallow\n");
}

// Archives written byte by byte: what list, test and extract say about names and about
// archives whose parts disagree (the one directory walk they share).
TEST_F(KzipTest, NamesAndInconsistentArchives) {
  using namespace zipbytes;
  struct Row {
    const char* what;
    Bytes archive;
    const char* command;
    int exit;
    const char* inOut;
    const char* inErr;
  };
  Archive names;
  names.Add(Stored("red\x1b[31m.txt", "x"), "x");
  names.Add(Stored("\x8E.txt", "y"), "y");
  Archive zip64;
  zip64.Add(Stored("small.txt", "s"), "s");
  Fields huge = Stored("huge.bin", "z");
  huge.compressedSize = huge.uncompressedSize = 0xFFFFFFFF;
  zip64.AddCentral(huge, 0);
  Archive counted;
  counted.Add(Stored("a.txt", "a"), "a");
  Archive::End nine;
  nine.entries = 9;
  Archive shared;
  shared.AddCentral(Stored("two.txt", "hello"), shared.Add(Stored("one.txt", "hello"), "hello"));
  Archive renamed;
  Fields central = Stored("hello.txt", "hello");
  renamed.Add(Stored("other.txt", "hello"), "hello", &central);
  const Row rows[] = {
      {"list escapes a control character", names.Finish(), "list", 0, "red\\x1b[31m.txt", ""},
      {"list shows a CP437 name as UTF-8", names.Finish(), "list", 0, "\xC3\x84.txt", ""},
      {"extract names the refused entry, escaped", names.Finish(), "extract", 3,
       "1 entries extracted, 1 failed", "red\\x1b[31m.txt: name holds a control character"},
      {"list: ZIP64 reported as such", zip64.Finish(), "list", 3, "",
       "ZIP64 archives are not supported"},
      {"extract: ZIP64 reported as such", zip64.Finish(), "extract", 3, "",
       "ZIP64 archives are not supported"},
      {"test: end record counting 9 of 1", counted.Finish(nine), "test", 3, "1 entries tested",
       "disagrees with the end record"},
      {"test: two entries on one local header", shared.Finish(), "test", 3, "1 failed",
       "two.txt: data overlaps"},
      {"test: local name differs", renamed.Finish(), "test", 3, "1 failed",
       "hello.txt: bad data"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path archive = scratch_ / "made.zip";
    WriteFile(archive.string(), row.archive);
    fs::remove_all(work_ / "out");
    std::string args = std::string(row.command) + " " + Q(archive.string());
    if (std::string(row.command) == "extract") args += " -d out";
    const Result r = RunKzip(args, work_);
    EXPECT_EQ(r.exit, row.exit) << r.err;
    EXPECT_NE(r.out.find(row.inOut), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(row.inErr), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no escape byte reaches the terminal";
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  }
}

}  // namespace
