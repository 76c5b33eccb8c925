// Whole-archive extraction: unpacks every entry of a ZIP archive file into a folder, making the
// folders the entry names describe, and tells the caller how it went (ExtractOutcome).
//
// Entries are taken in central directory order; a failed entry does not stop the others. Entry
// names that are absolute (begin with a backslash, hold a colon) or have a ".." part are passed
// over and counted as failed, so nothing is ever written outside the target folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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
  // so entries after it were never seen.
  bool DirectoryCutShort = false;

  // True when the archive was read to its end and every entry was written.
  bool Succeeded() const { return Failed == 0 && !ArchiveUnreadable && !DirectoryCutShort; }
};

// ExtractOutcome::FirstFailedStatus and EntryReport values for entries the engine never saw.
constexpr int UnsafeName = -100;
constexpr int FolderNotMade = -101;

// Optional per-entry report: called once per directory entry, after it was handled, with the
// entry name and its result (StatusOk = 0, a DecodeStatus, UnsafeName or FolderNotMade).
using EntryReport = std::function<void(const std::string& name, int result)>;

// Extracts every entry of `archivePath` into `targetFolder` (ending with a backslash), which is
// made first, also when the archive turns out to be unreadable. Out-of-memory and I/O exceptions
// from below pass through to the caller.
ExtractOutcome ExtractArchive(const std::string& archivePath, const std::string& targetFolder,
                              const EntryReport& report = nullptr);

// One directory entry: its name and the offset of its local header.
using ArchiveEntryList = std::vector<std::pair<std::string, int32_t>>;

// How a listing ended.
enum ListResult {
  ListComplete = 0,      // the walk reached the end record (also: an archive with no entries)
  ListNotArchive = 1,    // ProbeArchive said no, or the directory could not be opened (-1)
  ListCutShort = 2,      // a malformed header (or failed read) ended the walk early
};

// Appends every entry of the archive's directory to `list` in directory order, duplicates kept.
// A file that is not an archive leaves the list untouched.
ListResult ListArchiveEntries(const std::string& archivePath, ArchiveEntryList& list);

// True for an archive without entries: its directory opens to nothing but the end record.
// (ProbeArchive turns such a file down, as it starts with the end record.)
bool IsEmptyArchive(const std::string& archivePath);

// Makes the folder `path` (ending with a backslash) and every missing parent; outcome ignored.
// As callers always pass the backslash, the last character is dropped whatever it is.
void ForceFolders(const std::string& path);

// True if `path` exists and is a folder.
bool FolderExists(const std::string& path);

}  // namespace zip
