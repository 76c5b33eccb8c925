// Whole-archive extraction: lists the directory, makes folder entries, hands every file entry
// to the engine, and counts what happened in an ExtractOutcome.
#include "zip/ExtractArchive.h"

#include <cstring>

#include "platform/file.h"
#include "unzip/extract_entry.h"
#include "zip/ZipRead.h"

namespace zip {
namespace {

// Absolute (leading backslash, or a colon anywhere: drive letters, "C:x") or with a ".." part.
bool IsUnsafeName(const std::string& name) {
  if (!name.empty() && name[0] == '\\') return true;
  if (name.find(':') != std::string::npos) return true;
  size_t start = 0;
  for (;;) {
    size_t end = name.find('\\', start);
    size_t length = (end == std::string::npos ? name.size() : end) - start;
    if (length == 2 && name.compare(start, 2, "..") == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

void NoteFailure(ExtractOutcome& outcome, const std::string& name, int status) {
  if (outcome.Failed == 0) {
    outcome.FirstFailedName = name;
    outcome.FirstFailedStatus = status;
  }
  ++outcome.Failed;
}

int ExtractOne(const std::string& archivePath, const std::string& targetFolder,
               const std::string& name, int32_t offset) {
  if (IsUnsafeName(name)) return UnsafeName;
  std::string fullPath = targetFolder + name;
  if (fullPath.back() == '\\') {
    ForceFolders(fullPath);
    return FolderExists(fullPath.substr(0, fullPath.size() - 1)) ? int(unzip::StatusOk)
                                                                  : FolderNotMade;
  }
  return unzip::ExtractEntry(archivePath.c_str(), fullPath.c_str(), 0, offset, nullptr, 0);
}

}  // namespace

bool FolderExists(const std::string& path) { return platform::FolderExists(path.c_str()); }

void ForceFolders(const std::string& path) {
  if (path.empty()) return;
  std::string folder = path.substr(0, path.size() - 1);
  if (folder.size() < 3) return;
  if (FolderExists(folder)) return;
  size_t cut = folder.find_last_of("\\:");
  std::string parent = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
  if (parent == folder) return;
  ForceFolders(parent);
  platform::CreateFolder(folder.c_str());
}

bool IsEmptyArchive(const std::string& archivePath) {
  ZipDirEntry dir;
  std::memset(&dir, 0, sizeof(dir));
  int result = OpenZipDirectory(archivePath.c_str(), dir);
  CloseZipDirectory(dir);
  return result == -2 || (result == 1 && dir.ReachedEndRecord);
}

ListResult ListArchiveEntries(const std::string& archivePath, ArchiveEntryList& list) {
  if (!ProbeArchive(archivePath.c_str()))
    return IsEmptyArchive(archivePath) ? ListComplete : ListNotArchive;
  ZipDirEntry dir;
  std::memset(&dir, 0, sizeof(dir));
  int result = OpenZipDirectory(archivePath.c_str(), dir);
  ListResult listing = ListComplete;
  if (result == -1) listing = ListNotArchive;
  while (result == 0) {
    list.emplace_back(dir.Name, dir.LocalHeaderOffset);
    result = NextDirEntry(dir);
  }
  if (result == 1 && !dir.ReachedEndRecord) listing = ListCutShort;
  CloseZipDirectory(dir);
  return listing;
}

ExtractOutcome ExtractArchive(const std::string& archivePath, const std::string& targetFolder,
                              const EntryReport& report) {
  ExtractOutcome outcome;
  ArchiveEntryList list;
  ForceFolders(targetFolder);
  ListResult listing = ListArchiveEntries(archivePath, list);
  outcome.ArchiveUnreadable = listing == ListNotArchive;
  outcome.DirectoryCutShort = listing == ListCutShort;

  const size_t count = list.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string& name = list[i].first;
    int result = ExtractOne(archivePath, targetFolder, name, list[i].second);
    if (result == unzip::StatusOk)
      ++outcome.Extracted;
    else
      NoteFailure(outcome, name, result);
    if (report) report(name, result);
  }
  return outcome;
}

}  // namespace zip
