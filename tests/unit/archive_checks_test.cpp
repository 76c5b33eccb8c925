// What the whole-archive extraction refuses and how it reads names, natively and under Wine
// alike: inconsistent archives (each written byte by byte here), entry names (encodings and the
// Windows rules), links already in the target tree, and the Unix permission bits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "test_files.h"
#include "test_paths.h"
#include "unzip/engine.h"
#include "zip/EntryName.h"
#include "zip/ExtractArchive.h"
#include "zip_bytes.h"

namespace fs = std::filesystem;
using namespace zipbytes;

namespace {

using testfiles::ReadFile;
using testfiles::EnginePath;

// Files below `root` (UTF-8, "/" separated, folders ending in "/") with their contents.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> all;
  if (!fs::exists(root)) return all;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string rel = item.path().lexically_relative(root).generic_u8string();
    if (fs::is_symlink(item.symlink_status()))
      all[rel + "@"] = "";
    else if (item.is_directory())
      all[rel + "/"] = "";
    else
      all[rel] = ReadFile(item.path());
  }
  return all;
}

// A deflate stream of one stored block holding `data` (at most 65535 bytes).
Bytes DeflateStoredBlock(const Bytes& data) {
  Bytes b(1, '\x01');
  Put16(b, uint32_t(data.size()));
  Put16(b, uint32_t(~data.size() & 0xFFFF));
  return b + data;
}

class ArchiveChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::current_path();
    scratch_ = fs::temp_directory_path() /
               ("korv_checks_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
    archive_ = scratch_ / "a.zip";
    target_ = scratch_ / "t";
  }
  void TearDown() override {
    fs::current_path(home_);
    fs::remove_all(scratch_);
  }
  void Fresh() {
    fs::current_path(home_);
    fs::remove_all(target_);
  }
  zip::ExtractOutcome Extract(const Bytes& bytes, std::map<std::string, int>* results = nullptr) {
    WriteFile(archive_.string(), bytes);
    zip::ExtractOutcome o = zip::ExtractArchive(
        EnginePath(archive_), EnginePath(target_) + "\\", [&](const std::string& n, int r) {
          if (results) (*results)[n] = r;
        });
    fs::current_path(home_);
    return o;
  }
  fs::path home_, scratch_, archive_, target_;
};

// ---- inconsistent archives ------------------------------------------------------------------

struct ConsistencyRow {
  const char* what;
  Bytes archive;
  std::map<std::string, std::string> written;
  int extracted, failed, firstStatus;
  bool cutShort, zip64;
};

std::vector<ConsistencyRow> ConsistencyRows() {
  const Bytes hello = "hello";
  std::vector<ConsistencyRow> rows;
  auto two = [&](const Archive::End& end) {
    Archive a;
    a.Add(Stored("a.txt", "first\n"), "first\n");
    a.Add(Stored("b.txt", "second\n"), "second\n");
    return a.Finish(end);
  };
  const std::map<std::string, std::string> both = {{"a.txt", "first\n"}, {"b.txt", "second\n"}};
  {
    Archive a;
    a.Add(Stored("hello.txt", hello), hello);
    Archive::End end;
    end.offset = 0;
    rows.push_back({"end record pointing at the local headers: cut short, not a success with 0",
                    a.Finish(end), {}, 0, 0, 0, true, false});
  }
  {
    Archive::End end;
    end.entries = 9;
    rows.push_back({"end record counting 9 entries over a directory of 2: cut short", two(end),
                    both, 2, 0, 0, true, false});
    end.entries = 1;
    rows.push_back({"end record counting 1 entry over a directory of 2: cut short", two(end),
                    both, 2, 0, 0, true, false});
  }
  {
    Archive::End end;
    end.size = 46 + 5 + 46 + 5 - 1;
    rows.push_back({"directory size one byte short of where the walk ends: cut short", two(end),
                    both, 2, 0, 0, true, false});
  }
  {
    Archive a;
    a.Add(Stored("hello.txt", hello), hello);
    Archive::End end;
    end.offset = a.Size() + 46 + 9;  // the end record itself: an empty walk
    end.size = 0;
    rows.push_back({"end record pointing at itself while counting 1 entry: cut short",
                    a.Finish(end), {}, 0, 0, 0, true, false});
  }
  {
    Archive a;
    Fields local = Stored("other.txt", hello), central = Stored("hello.txt", hello);
    a.Add(local, hello, &central);
    a.Add(Stored("ok.txt", "ok"), "ok");
    rows.push_back({"local header names another file: bad data, the rest goes on", a.Finish(),
                    {{"ok.txt", "ok"}}, 1, 1, unzip::StatusBadData, false, false});
  }
  {
    // The reviewer's case: central "hello.txt", stored, 5 bytes; local deflated, 10 MB.
    Archive a;
    const Bytes big = DeflateStoredBlock(Bytes(60000, 'x'));
    Fields local = Stored("hello.txt", Bytes(60000, 'x')), central = Stored("hello.txt", hello);
    local.method = 8;
    local.compressedSize = uint32_t(big.size());
    a.Add(local, big, &central);
    rows.push_back({"local header with another method and sizes: bad data, nothing written",
                    a.Finish(), {}, 0, 1, unzip::StatusBadData, false, false});
  }
  {
    Archive a;
    Fields local = Stored("hello.txt", hello);
    local.crc ^= 1;
    Fields central = Stored("hello.txt", hello);
    a.Add(local, hello, &central);
    rows.push_back({"local CRC-32 differs from the directory's: bad data", a.Finish(), {}, 0, 1,
                    unzip::StatusBadData, false, false});
  }
  {
    Archive a;
    const uint32_t at = a.Add(Stored("one.txt", hello), hello);
    a.AddCentral(Stored("two.txt", hello), at);
    rows.push_back({"two central entries on one local header: the second overlaps", a.Finish(),
                    {{"one.txt", hello}}, 1, 1, zip::OverlappingEntry, false, false});
  }
  {
    // 100 central entries on one local entry (the "overlap bomb"): one file, 99 refused.
    Archive a;
    const Bytes data = DeflateStoredBlock(Bytes(1000, 'z'));
    Fields f = Stored("bomb0.txt", Bytes(1000, 'z'));
    f.method = 8;
    f.compressedSize = uint32_t(data.size());
    const uint32_t at = a.Add(f, data);
    for (int i = 1; i < 100; ++i) {
      Fields g = f;
      g.name = "bomb" + std::to_string(i) + ".txt";
      a.AddCentral(g, at);
    }
    rows.push_back({"100 central entries on one local entry: 1 written, 99 overlap", a.Finish(),
                    {{"bomb0.txt", Bytes(1000, 'z')}}, 1, 99, zip::OverlappingEntry, false,
                    false});
  }
  {
    Archive a;
    Fields f = Stored("long.txt", hello);
    f.compressedSize = f.uncompressedSize = 40;  // runs into the next local header
    a.Add(f, hello);
    a.Add(Stored("next.txt", "next"), "next");
    rows.push_back({"data running into the next entry's local header: bad data", a.Finish(),
                    {{"next.txt", "next"}}, 1, 1, unzip::StatusBadData, false, false});
  }
  {
    Archive a;
    const Bytes data(1000, 'm');
    Fields f = Stored("more.txt", data);
    f.uncompressedSize = 12;
    a.Add(f, data);
    rows.push_back({"stored entry holding more than its declared size: bad data", a.Finish(), {},
                    0, 1, unzip::StatusBadData, false, false});
  }
  {
    Archive a;
    const Bytes plain(100000, 'q');
    const Bytes data = DeflateStoredBlock(plain.substr(0, 65535));
    Fields f = Stored("inflated.txt", plain.substr(0, 65535));
    f.method = 8;
    f.compressedSize = uint32_t(data.size());
    f.uncompressedSize = 12;
    a.Add(f, data);
    rows.push_back({"deflated entry decoding to more than declared: bad data", a.Finish(), {}, 0,
                    1, unzip::StatusBadData, false, false});
  }
  {
    // What Python's zipfile writes to a pipe: bit 3, zero local sizes, a data descriptor.
    Archive a;
    const Bytes data = "streamed stored data\n";
    Fields local;
    local.name = "piped.txt";
    local.flags = 8;
    Fields central = Stored("piped.txt", data);
    central.flags = 8;
    Bytes descriptor = "PK\x07\x08";
    Put32(descriptor, Crc(data));
    Put32(descriptor, uint32_t(data.size()));
    Put32(descriptor, uint32_t(data.size()));
    a.Add(local, data + descriptor, &central);
    rows.push_back({"stored entry with bit 3 and zero local sizes: sizes from the directory",
                    a.Finish(), {{"piped.txt", data}}, 1, 0, 0, false, false});
  }
  {
    Archive a;
    a.Add(Stored("hello.txt", hello), hello);
    Bytes locator = "PK\x06\x07";
    Put32(locator, 0);
    Put32(locator, 0);
    Put32(locator, 0);
    Put32(locator, 1);
    rows.push_back({"ZIP64 end locator before the end record: ZIP64, not damage",
                    a.Finish(Archive::End(), locator), {}, 0, 0, 0, false, true});
    Archive::End end;
    end.offset = 0xFFFFFFFF;
    rows.push_back({"end record with a 0xFFFFFFFF directory offset: ZIP64", a.Finish(end), {}, 0,
                    0, 0, false, true});
  }
  {
    Archive a;
    a.Add(Stored("small.txt", hello), hello);
    Fields f = Stored("huge.bin", hello);
    f.compressedSize = f.uncompressedSize = 0xFFFFFFFF;
    a.AddCentral(f, 0);
    rows.push_back({"entry with a 0xFFFFFFFF size: ZIP64, nothing extracted", a.Finish(), {}, 0,
                    0, 0, false, true});
  }
  return rows;
}

TEST_F(ArchiveChecks, InconsistentArchivesFailAndWriteOnlyTheGoodEntries) {
  for (const ConsistencyRow& row : ConsistencyRows()) {
    SCOPED_TRACE(row.what);
    Fresh();
    const zip::ExtractOutcome o = Extract(row.archive);
    EXPECT_EQ(Tree(target_), row.written);
    EXPECT_EQ(o.Extracted, row.extracted);
    EXPECT_EQ(o.Failed, row.failed);
    EXPECT_EQ(o.FirstFailedStatus, row.firstStatus);
    EXPECT_EQ(o.DirectoryCutShort, row.cutShort);
    EXPECT_EQ(o.Zip64, row.zip64);
    EXPECT_FALSE(o.ArchiveUnreadable);
    EXPECT_EQ(o.Succeeded(), row.failed == 0 && !row.cutShort && !row.zip64);
  }
}

// ---- names ----------------------------------------------------------------------------------

struct NameRow {
  const char* what;
  Bytes raw;          // the stored name bytes
  uint16_t flags;     // 0x800: UTF-8
  int result;         // StatusOk or the refusal
  const char* file;   // the UTF-8 path written (relative, "/"), "" for none
};

const NameRow kNameRows[] = {
    {"CP437 byte 0x8E is A with diaeresis", "\x8E.txt", 0, 0, "\xC3\x84.txt"},
    {"CP437 box drawing and Greek", "\xC9\xCD\xBB \xE0\xE1.txt", 0, 0,
     "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xCE\xB1\xC3\x9F.txt"},
    {"UTF-8 flagged folder and file", "Handb\xC3\xBC" "cher/\xC3\x9C" "bersicht.pdf", 0x800, 0,
     "Handb\xC3\xBC" "cher/\xC3\x9C" "bersicht.pdf"},
    {"UTF-8 flagged, outside every ANSI code page", "\xE6\x97\xA5\xE6\x9C\xAC.txt", 0x800, 0,
     "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
    {"UTF-8 bytes without the flag are CP437", "\xC3\xA9.txt", 0, 0,
     "\xE2\x94\x9C\xE2\x8C\x90.txt"},
    {"flagged UTF-8 that is not UTF-8", "bad\xC3(.txt", 0x800, zip::InvalidUtf8Name, ""},
    {"escape sequence in a name", "red\x1b[31m.txt", 0, zip::ControlCharacterName, ""},
    {"line break in a folder name", "a\nb/c.txt", 0, zip::ControlCharacterName, ""},
    {"C1 control in a UTF-8 name", "c1\xC2\x9B.txt", 0x800, zip::ControlCharacterName, ""},
    {"device name CON", "CON", 0, zip::DeviceName, ""},
    {"device name with an extension, lower case", "nul.txt", 0, zip::DeviceName, ""},
    {"device name as a folder part", "sub/COM1.log", 0, zip::DeviceName, ""},
    {"device name LPT9 with two extensions", "Lpt9.tar.gz", 0, zip::DeviceName, ""},
    {"device name with a superscript digit", "COM\xC2\xB9", 0x800, zip::DeviceName, ""},
    {"not a device: COM10", "COM10.txt", 0, 0, "COM10.txt"},
    {"not a device: console", "console.txt", 0, 0, "console.txt"},
    {"part ending in a dot", "x.", 0, zip::TrailingDotOrSpaceName, ""},
    {"part ending in a space", "y ", 0, zip::TrailingDotOrSpaceName, ""},
    {"folder part ending in a dot", "sub./a.txt", 0, zip::TrailingDotOrSpaceName, ""},
    {"part of only dots", "...", 0, zip::TrailingDotOrSpaceName, ""},
    {"single dot part", "./dot.txt", 0, zip::TrailingDotOrSpaceName, ""},
    {"reserved <", "a<b.txt", 0, zip::ReservedCharacterName, ""},
    {"reserved >", "a>b.txt", 0, zip::ReservedCharacterName, ""},
    {"reserved \"", "a\"b.txt", 0, zip::ReservedCharacterName, ""},
    {"reserved |", "a|b.txt", 0, zip::ReservedCharacterName, ""},
    {"reserved ?", "a?b.txt", 0, zip::ReservedCharacterName, ""},
    {"reserved *", "a*b.txt", 0, zip::ReservedCharacterName, ""},
    {"colon after a folder (a stream name)", "sub/a:b.txt", 0, zip::ReservedCharacterName, ""},
    {"colon in the first part", "a:b.txt", 0, zip::UnsafeName, ""},
    {"dots inside a name are fine", "v1.2..final.txt", 0, 0, "v1.2..final.txt"},
    {"first of two names differing in case", "Case.txt", 0, 0, "Case.txt"},
    {"second of two names differing in case", "CASE.TXT", 0, zip::DuplicateName, ""},
    {"UTF-8 lower a-diaeresis", "\xC3\xA4-2.txt", 0x800, 0, "\xC3\xA4-2.txt"},
    {"... then CP437 upper A-diaeresis, the same file: refused", "\x8E-2.txt", 0,
     zip::DuplicateName, ""},
    {"Cyrillic names differing in case", "\xD0\x94\xD0\xB0.txt", 0x800, 0,
     "\xD0\x94\xD0\xB0.txt"},
    {"... the upper-case one is refused", "\xD0\x94\xD0\x90.txt", 0x800, zip::DuplicateName, ""},
    {"folder named by a file and a later entry in another case", "Dir/f.txt", 0, 0, "Dir/f.txt"},
    {"... the same file through a folder in another case", "dir/F.TXT", 0, zip::DuplicateName,
     ""},
};

TEST_F(ArchiveChecks, NamesAreDecodedAndTheWindowsRulesHold) {
  Archive a;
  for (const NameRow& row : kNameRows) {
    Fields f = Stored(row.raw, row.what);
    f.flags = row.flags;
    a.Add(f, row.what);
  }
  std::map<std::string, int> results;
  const zip::ExtractOutcome o = Extract(a.Finish(), &results);
  const std::map<std::string, std::string> tree = Tree(target_);
  std::set<std::string> expectedFiles;
  for (const NameRow& row : kNameRows) {
    SCOPED_TRACE(row.what);
    std::string decoded;
    zip::DecodeEntryName(reinterpret_cast<const uint8_t*>(row.raw.data()), row.raw.size(),
                         row.flags, nullptr, 0, decoded);
    ASSERT_TRUE(results.count(decoded)) << decoded;
    EXPECT_EQ(results[decoded], row.result);
    if (*row.file) {
      expectedFiles.insert(row.file);
      EXPECT_EQ(tree.count(row.file) ? tree.at(row.file) : "(missing)", row.what);
    }
  }
  for (const auto& [rel, content] : tree) {
    if (rel.back() != '/') {
      EXPECT_TRUE(expectedFiles.count(rel)) << "unexpected file " << rel;
    }
  }
  EXPECT_FALSE(o.Succeeded());
}

TEST_F(ArchiveChecks, UnicodePathFieldGivesTheNameWhenItsCrcMatches) {
  const Bytes stored = "ae.txt";
  const Bytes unicode = "\xC3\xA4.txt";
  auto field = [&](uint32_t crc) {
    Bytes f;
    Put16(f, 0x7075);
    Put16(f, uint32_t(5 + unicode.size()));
    f += '\x01';
    Put32(f, crc);
    return f + unicode;
  };
  std::string name;
  Bytes good = field(Crc(stored)), stale = field(Crc(stored) ^ 1);
  auto decode = [&](const Bytes& extra) {
    zip::DecodeEntryName(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), 0,
                         reinterpret_cast<const uint8_t*>(extra.data()), extra.size(), name);
    return name;
  };
  EXPECT_EQ(decode(good), unicode);
  EXPECT_EQ(decode(stale), stored) << "a field for another name is ignored";
}

TEST_F(ArchiveChecks, PythonZipfileUtf8NamesExtractAsTheyAre) {
  // Into a folder whose own name is outside every ANSI code page.
  target_ = scratch_ / fs::u8path("Ziel \xCE\xB1\xCE\xB2\xCE\xB3 \xE6\x97\xA5\xE6\x9C\xAC");
  const zip::ExtractOutcome o = zip::ExtractArchive(
      testpaths::GenData("zip_names/utf8_by_zipfile.zip"), EnginePath(target_) + "\\");
  fs::current_path(home_);
  EXPECT_TRUE(o.Succeeded()) << o.FirstFailedName << " " << o.FirstFailedStatus;
  const std::map<std::string, std::string> expected = {
      {"Handb\xC3\xBC" "cher/", ""},
      {"Handb\xC3\xBC" "cher/\xC3\x9C" "bersicht.pdf", "overview\n"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "nihongo\n"},
      {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC/", ""},
      {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC/"
       "\xCE\xA3\xCE\xB7\xCE\xBC\xCE\xB5\xCE\xB9\xCF\x8E\xCF\x83\xCE\xB5\xCE\xB9\xCF\x82.txt",
       "greek notes\n"},
      {"plain.txt", "ascii\n"},
  };
  EXPECT_EQ(Tree(target_), expected);
}

TEST(EntryNames, PrintableNameEscapesControlCharacters) {
  const struct {
    const char* what;
    std::string name, shown;
  } rows[] = {
      {"plain text stays", "Handb\xC3\xBC" "cher\\a.txt", "Handb\xC3\xBC" "cher\\a.txt"},
      {"escape sequence", "red\x1b[31m", "red\\x1b[31m"},
      {"tab, line feed, carriage return", "a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"DEL", "x\x7f", "x\\x7f"},
      {"C1 control", "c\xC2\x9B", "c\\u{009b}"},
      {"broken UTF-8 byte", "b\xFF", "b\\xff"},
  };
  for (const auto& row : rows) EXPECT_EQ(zip::PrintableName(row.name), row.shown) << row.what;
}

// ---- links in the target tree (POSIX; junctions on Windows are built for, see the report) ----

#ifndef _WIN32
TEST_F(ArchiveChecks, LinksInTheTargetTreeAreNeverWrittenThrough) {
  const fs::path outside = scratch_ / "o";
  struct Row {
    const char* what;
    Bytes name;
    int result;
  };
  const Row rows[] = {
      {"folder part is a link to outside: refused", "sub/pwned.txt", zip::LinkInPath},
      {"deeper below a linked folder: refused", "sub/inner/pwned.txt", zip::LinkInPath},
      {"folder entry through a link: refused", "sub/made/", zip::LinkInPath},
      {"link to a folder inside the target: refused all the same", "inlink/x.txt",
       zip::LinkInPath},
      {"link at the final name: replaced by the file", "final.txt", unzip::StatusOk},
      {"a real folder: written", "real/ok.txt", unzip::StatusOk},
  };
  Archive a;
  for (const Row& row : rows) a.Add(Stored(row.name, row.what), row.what);
  const Bytes archive = a.Finish();

  fs::create_directories(outside / "inner");
  fs::create_directories(target_ / "real");
  fs::create_directories(target_ / "inside");
  std::ofstream(outside / "final.txt") << "outside stays";
  fs::create_directory_symlink(outside, target_ / "sub");
  fs::create_directory_symlink(target_ / "inside", target_ / "inlink");
  fs::create_symlink(outside / "final.txt", target_ / "final.txt");

  std::map<std::string, int> results;
  Extract(archive, &results);
  for (const Row& row : rows) {
    std::string shown = row.name;  // reported with backslashes
    for (char& c : shown)
      if (c == '/') c = '\\';
    EXPECT_EQ(results[shown], row.result) << row.what;
  }
  EXPECT_EQ(Tree(outside), (std::map<std::string, std::string>{{"inner/", ""},
                                                               {"final.txt", "outside stays"}}));
  EXPECT_FALSE(fs::is_symlink(target_ / "final.txt"));
  EXPECT_EQ(ReadFile(target_ / "final.txt"), rows[4].what);
  EXPECT_TRUE(fs::is_empty(target_ / "inside"));
}

TEST_F(ArchiveChecks, UnixPermissionBitsAreKeptWithoutSetId) {
  struct Row {
    const char* what;
    uint16_t madeBy;
    uint32_t mode;
    fs::perms expected;
  };
  const fs::perms standard = fs::perms::owner_read | fs::perms::owner_write;
  const Row rows[] = {
      {"executable from Unix", 0x0314, 0100755, fs::perms(0755)},
      {"set-user-ID and set-group-ID dropped", 0x0314, 0106755, fs::perms(0755)},
      {"read-only from Unix", 0x0314, 0100444, fs::perms(0444)},
      {"made on MS-DOS gets the default mode", 0x0014, 0100700, standard},
  };
  Archive a;
  for (const Row& row : rows) {
    Fields f = Stored(std::string(row.what) + ".bin", "x");
    f.madeBy = row.madeBy;
    f.externalAttributes = row.mode << 16;
    a.Add(f, "x");
  }
  const mode_t saved = umask(022);
  Extract(a.Finish());
  umask(saved);
  for (const Row& row : rows) {
    const fs::perms got =
        fs::status(target_ / (std::string(row.what) + ".bin")).permissions() & fs::perms::all;
    if (row.madeBy >> 8 == 3)
      EXPECT_EQ(got, row.expected) << row.what;
    else
      EXPECT_EQ(got & (standard | fs::perms::owner_exec), standard) << row.what;
  }
}
#endif

}  // namespace
