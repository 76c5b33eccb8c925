// The ZIP directory reader: end record search, results of opening, directory sizes around the
// 64000-byte buffer, names and fields, the walk's end, and the archive / self-extractor probes.
// Archives come from tests/fixtures/zip_reader.py.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_paths.h"
#include "zip/ZipRead.h"

namespace {

// Maps a fixture file name to its path in the generated zip_reader data folder.
std::string Reader(const std::string& name) { return testpaths::GenData("zip_reader/" + name); }

// The results of one open followed by a full walk. The 99 starting values are set before the call,
// and WalkArchive overwrites both of them.
struct Walk {
  int openResult = 99;
  std::vector<std::string> names;
  int lastResult = 99;        // the non-zero result that ended the walk
  bool reachedEnd = false;    // ended on the end record's signature
  bool released = false;      // Buffer none afterwards
  uint16_t bufferSize = 0;    // right after opening
};

// The entry is zeroed before opening, so Buffer starts as null. A 0 from the open means the first
// entry is already loaded; each further entry comes from NextDirEntry until a non-zero result.
// ReachedEndRecord and whether Buffer is null are read before CloseZipDirectory, so released shows
// that the reader freed the buffer on its own.
Walk WalkArchive(const std::string& path) {
  Walk w;
  zip::ZipDirEntry dir;
  std::memset(&dir, 0, sizeof(dir));
  int r = w.openResult = zip::OpenZipDirectory(path.c_str(), dir);
  w.bufferSize = dir.BufferSize;
  while (r == 0) {
    w.names.push_back(dir.Name);
    r = zip::NextDirEntry(dir);
  }
  w.lastResult = r;
  w.reachedEnd = dir.ReachedEndRecord;
  w.released = dir.Buffer == nullptr;
  zip::CloseZipDirectory(dir);
  return w;
}

// Reads one expected entry name per line. A missing .names file gives an empty list, which the
// size test rejects with ASSERT_FALSE.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::vector<std::string> kTwo = {"one.txt", "two.txt"};

struct OpenCase {
  const char* what;
  const char* file;
  int openResult;
  std::vector<std::string> names;
  bool reachedEnd;
};

// The open results in this table are: 0 when the first entry is ready, 1 when the file opened but
// had no first entry, -1 when no usable end record or file was found, and -2 for a file that is
// only an end record. With a 22-byte record, a comment of 4074 bytes puts the record's start 4096
// bytes from the end, and a comment of 8148 puts it 8170 = 2·4096 − 22 bytes from the end.
TEST(ZipDirectoryOpen, ResultsAndEntriesByLayout) {
  const OpenCase cases[] = {
      {"record right at the end", "comment_0.zip", 0, kTwo, true},
      {"comment of 1 byte", "comment_1.zip", 0, kTwo, true},
      {"comment of 4074: record at the first window's start", "comment_4074.zip", 0, kTwo, true},
      {"comment of 4075: record one byte before the first window", "comment_4075.zip", 0, kTwo,
       true},
      {"record split across the first window's edge", "comment_4084.zip", 0, kTwo, true},
      {"only its last byte in the first window", "comment_4095.zip", 0, kTwo, true},
      {"record wholly before the first window", "comment_4096.zip", 0, kTwo, true},
      {"comment of 8148: record at the second window's start", "comment_8148.zip", 0, kTwo, true},
      {"comment of 8149: third window", "comment_8149.zip", 0, kTwo, true},
      {"comment of 65535 bytes", "comment_65535.zip", 0, kTwo, true},
      {"signature in the comment: the one nearest the end wins", "sig_in_comment.zip", 0,
       {"fake.txt", "real.txt"}, true},
      {"empty file", "empty.bin", -1, {}, false},
      {"21 bytes with the signature", "short21.bin", -1, {}, false},
      {"no end record anywhere", "no_end_record.bin", -1, {}, false},
      {"only an end record (22 bytes)", "end_only.zip", -2, {}, false},
      {"directory offset beyond the end record", "dir_past_end.zip", -1, {}, false},
      {"missing file", "no_such_file.zip", -1, {}, false},
      {"room for a directory, none in it", "empty_directory.zip", 1, {}, true},
      {"no valid first header", "bad_first_header.zip", 1, {}, false},
      {"malformed second header ends the walk", "bad_second_header.zip", 0, {"one.txt"}, false},
  };
  // The buffer must be released in every case, failed opens included. The walk's end is checked
  // only when the open did not fail, and such a walk always ends with 1.
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    Walk w = WalkArchive(Reader(c.file));
    EXPECT_EQ(w.openResult, c.openResult);
    EXPECT_EQ(w.names, c.names);
    EXPECT_TRUE(w.released);
    if (c.openResult >= 0) {
      EXPECT_EQ(w.lastResult, 1);
      EXPECT_EQ(w.reachedEnd, c.reachedEnd);
    }
  }
}

// bufferSize is the BufferSize expected right after opening.
struct SizeCase {
  const char* what;
  const char* file;
  uint16_t bufferSize;
  bool reachedEnd;
};

// The 63995-byte directory gets 63995 + 4 = 63999 bytes of buffer. From 63996 bytes, where that
// sum would reach 64000, the buffer is a fixed 64000 bytes. In the swallowed case the walk still
// ends with 1 but not on the end record.
TEST(ZipDirectoryOpen, EveryEntryOnceInOrderWhateverTheDirectorySize) {
  const SizeCase cases[] = {
      {"63995 bytes: read whole", "dir_63995", 63999, true},
      {"63996 bytes: large mode", "dir_63996", 64000, true},
      {"70000 bytes: refilled", "dir_70000", 64000, true},
      {"about 1 MB, 20000 entries", "dir_1mb", 64000, true},
      {"end record swallowed by the last comment: stale tail never read", "dir_swallowed_end",
       64000, false},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Walk w = WalkArchive(Reader(std::string(c.file) + ".zip"));
    std::vector<std::string> expected = ReadLines(Reader(std::string(c.file) + ".names"));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(w.openResult, 0);
    EXPECT_EQ(w.bufferSize, c.bufferSize);
    EXPECT_EQ(w.names, expected);
    EXPECT_EQ(w.lastResult, 1);
    EXPECT_EQ(w.reachedEnd, c.reachedEnd);
  }
}

// The rows are the entries of names.zip in archive order. Attributes are kept only where the entry
// was made on MS-DOS (0x21 here) and are 0 otherwise. Names longer than 259 characters are cut to
// 259.
TEST(ZipDirectoryEntry, NamesAndAttributes) {
  struct Row {
    const char* what;
    std::string name;
    uint16_t attributes;
  };
  const Row rows[] = {
      {"forward slashes become backslashes, MS-DOS attributes kept", "dir\\sub\\file.txt", 0x21},
      {"300 characters cut to 259", std::string(259, 'n'), 0},
      {"made on Unix: attributes 0", "unix.txt", 0},
      {"comment and extra field skipped", "commented.txt", 0},
      {"the entry after a commented one", "after.txt", 0},
  };
  zip::ZipDirEntry dir;
  std::memset(&dir, 0, sizeof(dir));
  int r = zip::OpenZipDirectory(Reader("names.zip").c_str(), dir);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Asserting inside the loop stops at the first entry that failed to load, instead of comparing
    // stale fields.
    ASSERT_EQ(r, 0);
    EXPECT_EQ(std::string(dir.Name), row.name);
    EXPECT_EQ(dir.Attributes, row.attributes);
    r = zip::NextDirEntry(dir);
  }
  ASSERT_EQ(r, 0);
  EXPECT_STREQ(dir.Name, "fields.bin");
  EXPECT_EQ(dir.Method, 8);
  EXPECT_EQ(dir.Crc, 0xDEADBEEFu);
  EXPECT_EQ(dir.CompressedSize, 0x7FFFFFF0);
  // The declared size 0x80000001 does not fit a signed 32-bit field and reads back negative, as
  // -2147483647.
  EXPECT_EQ(dir.UncompressedSize, int32_t(0x80000001u));
  EXPECT_EQ(dir.Flags, 0x0809);
  EXPECT_EQ(dir.DateTime, 0x5A8C6F3Du);
  EXPECT_EQ(dir.LocalHeaderOffset, 0x1234);
  EXPECT_EQ(dir.Attributes, 0) << "host 11 is not MS-DOS";
  EXPECT_EQ(zip::NextDirEntry(dir), 1);
  EXPECT_TRUE(dir.ReachedEndRecord);
}

// Closing partway through a walk must free the buffer and make later NextDirEntry calls return -2.
// A second close must change nothing. The last part shows that a walk which already returned 1
// also answers -2 afterwards.
TEST(ZipDirectoryWalk, AfterTheEndAndAfterClosing) {
  for (const char* file : {"comment_0.zip", "dir_70000.zip"}) {
    SCOPED_TRACE(file);
    zip::ZipDirEntry dir;
    std::memset(&dir, 0, sizeof(dir));
    ASSERT_EQ(zip::OpenZipDirectory(Reader(file).c_str(), dir), 0);
    zip::CloseZipDirectory(dir);  // mid-walk: releases the buffer and a kept-open file
    EXPECT_EQ(dir.Buffer, nullptr);
    EXPECT_EQ(zip::NextDirEntry(dir), -2);
    zip::CloseZipDirectory(dir);  // already closed: nothing happens
    EXPECT_EQ(zip::NextDirEntry(dir), -2);
  }
  zip::ZipDirEntry dir;
  std::memset(&dir, 0, sizeof(dir));
  ASSERT_EQ(zip::OpenZipDirectory(Reader("comment_0.zip").c_str(), dir), 0);
  EXPECT_EQ(zip::NextDirEntry(dir), 0);
  EXPECT_EQ(zip::NextDirEntry(dir), 1);
  EXPECT_EQ(zip::NextDirEntry(dir), -2);
}

// Some tests change the working directory, so the fixture saves it and restores it after each
// test.
class ArchiveProbe : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = std::filesystem::current_path(); }
  void TearDown() override { std::filesystem::current_path(saved_); }
  std::filesystem::path saved_;
};

// An MZ image's page fields locate its end, and the archive must follow within the file. A file
// that starts with a local header counts only from 10 bytes up (9 bytes fail). A missing file is
// not an archive.
TEST_F(ArchiveProbe, ArchivesAndSelfExtractors) {
  struct Row {
    const char* what;
    const char* file;
    bool archive;
  };
  const Row rows[] = {
      {"plain archive", "plain.zip", true},
      {"MS-DOS image followed directly by an archive", "sfx_direct.exe", true},
      {"one byte between image and local header", "sfx_gap.exe", true},
      {"image length a whole number of pages (last page field 0)", "sfx_lastpage0.exe", true},
      {"page fields pointing past the file", "sfx_past_end.exe", false},
      {"page count 0: image end not after the start", "sfx_no_pages.exe", false},
      {"MZ file of 3 bytes", "mz3.exe", false},
      {"MZ file of 4 bytes", "mz4.exe", false},
      {"MZ file of 5 bytes: page count not all there", "mz5.exe", false},
      {"exactly 4 bytes after the image, a local signature", "mz_then_pk4.exe", true},
      {"4 bytes after the image, signature shifted: the 5th byte was not read",
       "mz_then_4_shifted.exe", false},
      {"9 bytes beginning PK 3 4", "pk9.zip", false},
      {"10 bytes beginning PK 3 4", "pk10.zip", true},
      {"text file", "text.txt", false},
      {"missing file", "missing.zip", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(zip::ProbeArchive(Reader(row.file).c_str()), row.archive);
  }
  // An archive named without a dot, given as a bare name from its own folder: the folders above
  // may have dots of their own (a clone in "new clone.X"), which the rule would see.
  std::filesystem::current_path(std::filesystem::path(Reader("noext")).parent_path());
  // The working directory is the fixture folder, so the bare name carries no dot from any folder
  // above it.
  EXPECT_FALSE(zip::ProbeArchive("noext")) << "path without a dot";
}

// A folder is not an archive, named with or without a trailing backslash. On Windows the path is
// converted to backslashes first. The working directory is restored before the folder is removed.
TEST_F(ArchiveProbe, FoldersAreNoArchives) {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "zipread_probe.dir";
  std::filesystem::create_directories(folder);
  std::string path = folder.string();
#ifdef _WIN32
  for (char& c : path)
    if (c == '/') c = '\\';
#endif
  EXPECT_FALSE(zip::ProbeArchive(path.c_str()));
  EXPECT_FALSE(zip::ProbeArchive((path + "\\").c_str()));
  std::filesystem::current_path(saved_);
  std::filesystem::remove(folder);
}

TEST(ArchiveProbeLimits, LongPathIsRejectedNotOverrun) {
  std::string path = Reader("plain.zip");
  // The fixture path is padded with leading dots to exactly 300 characters, which must give false.
  std::string longPath = std::string(300 - path.size(), '.') + path;  // never a real file
  EXPECT_FALSE(zip::ProbeArchive(longPath.c_str()));
}

}  // namespace
