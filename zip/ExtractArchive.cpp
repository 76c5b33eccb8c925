// Whole-archive extraction: lists the directory (checking it against the end record and the
// entries' local data against each other), applies the name and link rules, makes folder
// entries, hands every file entry with its central header to the engine, and counts what
// happened in an ExtractOutcome.
#include "zip/ExtractArchive.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/file.h"
#include "unzip/extract_entry.h"
#include "zip/EntryName.h"
#include "zip/ZipRead.h"

namespace zip {
namespace {

constexpr int UnixHost = 3;

int NameResult(NameProblem problem) {
  switch (problem) {
    case NameAccepted: return unzip::StatusOk;
    case NameUnsafe: return UnsafeName;
    case NameControlCharacter: return ControlCharacterName;
    case NameReservedCharacter: return ReservedCharacterName;
    case NameDeviceName: return DeviceName;
    case NameTrailingDotOrSpace: return TrailingDotOrSpaceName;
  }
  return UnsafeName;
}

void NoteFailure(ExtractOutcome& outcome, const std::string& name, int status) {
  if (outcome.Failed == 0) {
    outcome.FirstFailedName = name;
    outcome.FirstFailedStatus = status;
  }
  ++outcome.Failed;
}

ArchiveEntry EntryOf(const ZipDirEntry& dir) {
  ArchiveEntry entry;
  entry.NameValid = DecodeEntryName(dir.RawName, dir.RawNameLength, dir.Flags, dir.Extra,
                                    dir.ExtraLength, entry.Name);
  entry.RawName.assign(reinterpret_cast<const char*>(dir.RawName), dir.RawNameLength);
  entry.LocalHeaderOffset = dir.LocalHeaderOffset;
  entry.Method = dir.Method;
  entry.Flags = dir.Flags;
  entry.Crc = dir.Crc;
  entry.CompressedSize = uint32_t(dir.CompressedSize);
  entry.UncompressedSize = uint32_t(dir.UncompressedSize);
  entry.DateTime = dir.DateTime;
  entry.VersionMadeBy = dir.VersionMadeBy;
  entry.ExternalAttributes = dir.ExternalAttributes;
  entry.DataLimit = 0;
  entry.SharesLocalHeader = false;
  return entry;
}

// Every entry's data must end before the next local header in the file (or the directory);
// an entry whose local header an earlier entry already uses is marked.
void MarkLimits(ArchiveEntryList& entries, size_t first, int64_t directoryOffset) {
  std::vector<size_t> order;
  for (size_t i = first; i < entries.size(); ++i) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return uint32_t(entries[a].LocalHeaderOffset) < uint32_t(entries[b].LocalHeaderOffset);
  });
  int64_t limit = directoryOffset;
  for (size_t k = order.size(); k-- > 0;) {
    ArchiveEntry& entry = entries[order[k]];
    const int64_t offset = uint32_t(entry.LocalHeaderOffset);
    const bool shared = k > 0 && uint32_t(entries[order[k - 1]].LocalHeaderOffset) == offset;
    entry.SharesLocalHeader = shared;  // stable order: the earliest in the directory is kept
    entry.DataLimit = std::max(limit, offset);
    if (!shared) limit = offset;
  }
}

// A folder part of `name` (every part for a folder entry) is a link inside `targetFolder`.
// Parts found to be real folders are remembered, as no entry ever makes a link.
bool PassesThroughLink(const std::string& targetFolder, const ArchiveEntry& entry,
                       std::unordered_set<std::string>& realFolders) {
  const std::string& name = entry.Name;
  for (size_t end = name.find('\\'); end != std::string::npos; end = name.find('\\', end + 1)) {
    const std::string folder = name.substr(0, end);
    if (folder.empty() || realFolders.count(folder)) continue;
    const std::string path = targetFolder + folder;
    if (platform::IsLink(path.c_str())) return true;
    if (!platform::FolderExists(path.c_str())) return false;  // nothing deeper exists yet
    realFolders.insert(folder);
  }
  return false;
}

// Permission bits of an archive made on Unix for a regular file; 0 when it stores none.
unsigned UnixMode(const ArchiveEntry& entry) {
  if ((entry.VersionMadeBy >> 8) != UnixHost) return 0;
  const unsigned mode = entry.ExternalAttributes >> 16;
  const unsigned type = mode & 0170000;
  if (type != 0 && type != 0100000) return 0;
  return mode & 0777;
}

struct Extraction {
  const std::string& archivePath;
  const std::string& targetFolder;
  std::unordered_map<std::string, bool> seen;  // name key -> a folder entry
  std::unordered_set<std::string> realFolders;

  int CheckName(const ArchiveEntry& entry) {
    if (!entry.NameValid) return InvalidUtf8Name;
    const int rule = NameResult(CheckEntryName(entry.Name));
    if (rule != unzip::StatusOk) return rule;
    const auto [at, added] = seen.emplace(NameKey(entry.Name), entry.IsFolder());
    if (!added && !(at->second && entry.IsFolder())) return DuplicateName;
    return unzip::StatusOk;
  }

  int ExtractOne(const ArchiveEntry& entry) {
    const int named = CheckName(entry);
    if (named != unzip::StatusOk) return named;
    if (entry.SharesLocalHeader) return OverlappingEntry;
    if (PassesThroughLink(targetFolder, entry, realFolders)) return LinkInPath;
    const std::string fullPath = targetFolder + entry.Name;
    if (entry.IsFolder()) {
      ForceFolders(fullPath);
      return FolderExists(fullPath.substr(0, fullPath.size() - 1)) ? int(unzip::StatusOk)
                                                                    : FolderNotMade;
    }
    const unzip::CentralRecord central = CentralOf(entry);
    const int result = unzip::ExtractEntry(archivePath.c_str(), fullPath.c_str(), 0,
                                           entry.LocalHeaderOffset, nullptr, 0, &central);
    const unsigned mode = UnixMode(entry);
    if (result == unzip::StatusOk && mode != 0) platform::SetUnixMode(fullPath.c_str(), mode);
    return result;
  }
};

}  // namespace

unzip::CentralRecord CentralOf(const ArchiveEntry& entry) {
  return {reinterpret_cast<const uint8_t*>(entry.RawName.data()), uint16_t(entry.RawName.size()),
          entry.Method,         entry.Flags,
          entry.Crc,            entry.CompressedSize,
          entry.UncompressedSize, entry.DataLimit};
}

bool FolderExists(const std::string& path) { return platform::FolderExists(path.c_str()); }

void ForceFolders(const std::string& path) {
  if (path.empty()) return;
  // The engine's folder walk makes every folder up to the last separator; it leaves the current
  // folder at the deepest one, so the caller's current folder is put back.
  std::string folder = path.substr(0, path.size() - 1) + "\\";
  char saved[1024];
  const bool haveSaved = platform::GetCurrentFolder(saved, sizeof saved);
  unzip::MakeOutputFolders(folder.data());
  if (haveSaved) platform::SetCurrentFolder(saved);
}

bool IsEmptyArchive(const std::string& archivePath) {
  ZipDirEntry dir;
  std::memset(&dir, 0, sizeof(dir));
  int result = OpenZipDirectory(archivePath.c_str(), dir);
  CloseZipDirectory(dir);
  return (result == -2 && dir.EntriesStated == 0) || (result == 1 && DirectoryComplete(dir));
}

ListResult ListArchiveEntries(const std::string& archivePath, ArchiveEntryList& list) {
  ZipDirEntry dir;
  std::memset(&dir, 0, sizeof(dir));
  if (!ProbeArchive(archivePath.c_str())) {
    if (IsEmptyArchive(archivePath)) return ListComplete;
    const int opened = OpenZipDirectory(archivePath.c_str(), dir);
    CloseZipDirectory(dir);
    return opened == Zip64Archive ? ListZip64 : ListNotArchive;
  }
  int result = OpenZipDirectory(archivePath.c_str(), dir);
  if (result == Zip64Archive) return ListZip64;
  if (result == -1) return ListNotArchive;
  ArchiveEntryList found;
  bool zip64 = false;
  while (result == 0) {
    zip64 = zip64 || dir.EntryNeedsZip64;
    found.push_back(EntryOf(dir));
    result = NextDirEntry(dir);
  }
  CloseZipDirectory(dir);
  if (zip64) return ListZip64;
  const bool complete = result == -2 ? dir.EntriesStated == 0 : DirectoryComplete(dir);
  const size_t first = list.size();
  for (ArchiveEntry& entry : found) list.push_back(std::move(entry));
  MarkLimits(list, first, dir.DirectoryOffset);
  return complete ? ListComplete : ListCutShort;
}

ExtractOutcome ExtractArchive(const std::string& archivePath, const std::string& targetFolder,
                              const EntryReport& report) {
  ExtractOutcome outcome;
  ArchiveEntryList list;
  ForceFolders(targetFolder);
  ListResult listing = ListArchiveEntries(archivePath, list);
  outcome.ArchiveUnreadable = listing == ListNotArchive;
  outcome.DirectoryCutShort = listing == ListCutShort;
  outcome.Zip64 = listing == ListZip64;

  Extraction run{archivePath, targetFolder, {}, {}};
  const size_t count = list.size();
  for (size_t i = 0; i < count; ++i) {
    const ArchiveEntry& entry = list[i];
    int result = run.ExtractOne(entry);
    if (result == unzip::StatusOk)
      ++outcome.Extracted;
    else
      NoteFailure(outcome, entry.Name, result);
    if (report) report(entry.Name, result);
  }
  return outcome;
}

}  // namespace zip
