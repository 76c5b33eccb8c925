// Whole-archive extraction: unpacks every entry of a ZIP archive file into a folder, making the
// folders the entry names describe, and tells the caller how it went (ExtractOutcome).
//
// Entries are taken in central directory order; a failed entry does not stop the others. Names
// are decoded to UTF-8 (EntryName.h) and must pass the Windows name rules there; a refused name
// is a failed entry and nothing is written for it. So that nothing is ever written outside the
// target folder, names that are absolute or have a ".." part are refused, and so is an entry
// whose folder part passes through a symbolic link or junction already in the target tree (a
// link at the entry's own name is replaced by the new file). A name that Windows would take for
// the same file as an earlier entry's (case-insensitive) is refused; the first file stays.
//
// The archive must be consistent: the walk must find the entries the end record states and end
// where the directory ends, else the directory counts as cut short; every entry's local header
// must agree with its central header and its data may not run into the next entry (an entry
// sharing its local header with an earlier one fails); ZIP64 archives are refused as such.
//
// Where the platform has Unix permissions, a file from an archive made on Unix gets the
// permission bits the archive stores (set-user/group-ID and sticky bits dropped).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "unzip/extract_entry.h"

namespace zip {

// What one ExtractArchive call achieved. The walk goes on past failed entries; this record is
// how the caller learns that something went wrong.
struct ExtractOutcome {
  // Entries written: files that extracted with a good CRC, and folder entries whose folder
  // exists afterwards.
  int Extracted = 0;
  // Entries not written: ExtractEntry results other than StatusOk, folders that could not be
  // made, and entries passed over for an unsafe name.
  int Failed = 0;
  // Name of the first failed entry (as read from the directory, backslashes), empty if none.
  std::string FirstFailedName;
  // The engine's result for that entry (a DecodeStatus), or -100 (UnsafeName), -101
  // (FolderNotMade) when the entry never reached the engine; 0 when nothing failed.
  int FirstFailedStatus = 0;
  // The file is not a ZIP archive, or its directory could not be read at all.
  bool ArchiveUnreadable = false;
  // The directory walk stopped on a malformed header (or a failed read) before the end record,
  // or found other than the end record's count of entries or its directory size and offset, so
  // entries may be missing.
  bool DirectoryCutShort = false;
  // The archive needs ZIP64 (a ZIP64 end record, or an entry with 0xFFFFFFFF as a size or an
  // offset), which this reader does not support; nothing was extracted.
  bool Zip64 = false;

  // True when the archive was read to its end and every entry was written.
  bool Succeeded() const {
    return Failed == 0 && !ArchiveUnreadable && !DirectoryCutShort && !Zip64;
  }
};

// ExtractOutcome::FirstFailedStatus and EntryReport values for entries the engine never saw.
constexpr int UnsafeName = -100;             // absolute, a drive, a ".." part
constexpr int FolderNotMade = -101;
constexpr int ControlCharacterName = -102;   // a control character in the name
constexpr int ReservedCharacterName = -103;  // < > " | ? * :
constexpr int DeviceName = -104;             // CON, NUL.txt, COM1 ... as a part
constexpr int TrailingDotOrSpaceName = -105; // a part ending in a dot or space, or only dots
constexpr int DuplicateName = -106;          // the same file as an earlier entry under Windows
constexpr int LinkInPath = -107;             // a folder of the name is a link in the target
constexpr int OverlappingEntry = -108;       // shares its local header with an earlier entry
constexpr int InvalidUtf8Name = -109;        // flagged UTF-8, but the bytes are not

// Optional per-entry report: called once per directory entry, after it was handled, with the
// entry name and its result (StatusOk = 0, a DecodeStatus, UnsafeName or FolderNotMade).
using EntryReport = std::function<void(const std::string& name, int result)>;

// Extracts every entry of `archivePath` into `targetFolder` (ending with a backslash), which is
// made first, also when the archive turns out to be unreadable. Out-of-memory and I/O exceptions
// from below pass through to the caller.
ExtractOutcome ExtractArchive(const std::string& archivePath, const std::string& targetFolder,
                              const EntryReport& report = nullptr);

// One directory entry, as its central header gives it.
struct ArchiveEntry {
  std::string Name;      // UTF-8, "\" between parts (EntryName.h)
  bool NameValid;        // false: flagged UTF-8 but not valid UTF-8
  std::string RawName;   // the stored bytes
  int32_t LocalHeaderOffset;
  uint16_t Method;
  uint16_t Flags;
  uint32_t Crc;
  uint32_t CompressedSize;
  uint32_t UncompressedSize;
  uint32_t DateTime;          // MS-DOS date (high 16 bits) and time
  uint16_t VersionMadeBy;     // high byte: host system (3 = Unix)
  uint32_t ExternalAttributes;
  int64_t DataLimit;          // where the next entry's local header or the directory begins
  bool SharesLocalHeader;     // an earlier entry has the same local header offset

  bool IsFolder() const { return !Name.empty() && Name.back() == '\\'; }
};
using ArchiveEntryList = std::vector<ArchiveEntry>;

// How a listing ended.
enum ListResult {
  ListComplete = 0,      // the walk reached the end record (also: an archive with no entries)
  ListNotArchive = 1,    // ProbeArchive said no, or the directory could not be opened (-1)
  ListCutShort = 2,      // the walk ended early or disagrees with the end record
  ListZip64 = 3,         // a ZIP64 archive or entry: not supported, the list is empty
};

// Appends every entry of the archive's directory to `list` in directory order, duplicates kept,
// with each entry's data limit and shared-header mark filled in. A file that is not an archive
// (or a ZIP64 one) leaves the list untouched. The one directory walk of the program's callers:
// extraction here and kzip's list and test.
ListResult ListArchiveEntries(const std::string& archivePath, ArchiveEntryList& list);

// The central header's view of an entry, for ExtractEntry / TestEntry (valid while `entry` is).
unzip::CentralRecord CentralOf(const ArchiveEntry& entry);

// True for an archive without entries: its directory opens to nothing but the end record.
// (ProbeArchive turns such a file down, as it starts with the end record.)
bool IsEmptyArchive(const std::string& archivePath);

// Makes the folder `path` (ending with a backslash) and every missing parent; outcome ignored.
// As callers always pass the backslash, the last character is dropped whatever it is.
void ForceFolders(const std::string& path);

// True if `path` exists and is a folder.
bool FolderExists(const std::string& path);

}  // namespace zip
