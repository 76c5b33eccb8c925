// All-or-nothing replacement of an installation's files and recovery of an interrupted update:
// the work folder, the journal, backups, the put-in-place renames and the roll-back.
#include "app/InstallFiles.h"

#include <windows.h>

#include <utility>

#include "app/InstallLog.h"
#include "app/InstallNames.h"
#include "app/VersionDecision.h"
#include "platform/win32/wide.h"
#include "unzip/engine.h"
#include "zip/ExtractArchive.h"

namespace install {
namespace {

constexpr char JournalHeader[] = "Korvalinth Update journal 1";
constexpr DWORD Replace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

std::wstring W(const std::string& path) { return platform::Wide(path); }

DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(W(path).c_str()); }

bool IsFile(const std::string& path) {
  const DWORD a = AttributesOf(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::string& path) {
  const DWORD a = AttributesOf(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Move(const std::string& from, const std::string& to, DWORD flags = MOVEFILE_WRITE_THROUGH) {
  return MoveFileExW(W(from).c_str(), W(to).c_str(), flags) != 0;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// Every folder of `path` below `base` (both ending with a backslash; path starts with base)
// that is missing is made, parents first.
bool MakeFoldersBelow(const std::string& base, const std::string& path) {
  for (size_t at = path.find('\\', base.size()); at != std::string::npos; at = path.find('\\', at + 1)) {
    const std::string folder = path.substr(0, at);
    if (!IsFolder(folder) && !CreateDirectoryW(W(folder).c_str(), nullptr)) return false;
  }
  return true;
}

// Removes a folder and everything in it; links inside are removed, never followed. True when
// the folder is gone.
bool RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(W(folder + "\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::string path = folder + "\\" + platform::Utf8(name);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(W(path).c_str(), entry.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        RemoveTree(path);
      else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryW(W(path).c_str());
      else
        DeleteFileW(W(path).c_str());
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  SetFileAttributesW(W(folder).c_str(), FILE_ATTRIBUTE_NORMAL);
  return RemoveDirectoryW(W(folder).c_str()) || !IsFolder(folder);
}

// Writes `size` bytes to a new file at `path` (an existing one is truncated); the Windows error
// when that fails. The file is closed on every path.
DWORD WriteWholeFile(const std::string& path, const void* data, size_t size, bool flush) {
  HANDLE file = CreateFileW(W(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD error = ERROR_SUCCESS;
  const char* at = static_cast<const char*>(data);
  while (size > 0 && error == ERROR_SUCCESS) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : DWORD(size);
    DWORD written = 0;
    if (!WriteFile(file, at, chunk, &written, nullptr))
      error = GetLastError();
    else if (written != chunk)
      error = ERROR_HANDLE_DISK_FULL;
    at += written;
    size -= written;
  }
  if (error == ERROR_SUCCESS && flush && !FlushFileBuffers(file)) error = GetLastError();
  if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
  return error;
}

std::wstring CurrentFolder() {
  std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
  folder.resize(GetCurrentDirectoryW(DWORD(folder.size()), &folder[0]));
  return folder;
}

Outcome Failure(Step step, DWORD error, const std::string& entry = std::string()) {
  Outcome outcome;
  outcome.FailedStep = step;
  outcome.Error = error;
  outcome.Entry = entry;
  return outcome;
}

// The file `target` is kept at `backup`: a second name for the same file where the file system
// allows it (nothing is copied, nothing can be half-written), else a copy written under a
// temporary name and renamed.
bool KeepBackup(const std::string& target, const std::string& backup, DWORD& error) {
  if (CreateHardLinkW(W(backup).c_str(), W(target).c_str(), nullptr)) return true;
  const std::string part = backup + PartSuffix;
  if (CopyFileW(W(target).c_str(), W(part).c_str(), FALSE) && Move(part, backup, Replace)) return true;
  error = GetLastError();
  DeleteFileW(W(part).c_str());
  return false;
}

}  // namespace

const char* StepName(Step step) {
  switch (step) {
    case Step::None: return "none";
    case Step::Recover: return "recover";
    case Step::PrepareWorkFolder: return "prepare work folder";
    case Step::WriteArchive: return "write archive";
    case Step::Extract: return "extract";
    case Step::Journal: return "journal";
    case Step::PutInPlace: return "put in place";
    case Step::Finish: return "finish";
  }
  return "?";
}

bool HasInterruptedUpdate(const std::string& folder) {
  return IsFile(folder + WorkFolderName + "\\" + JournalName);
}

FolderUpdate::FolderUpdate(std::string folder) : folder_(std::move(folder)) {}

std::string FolderUpdate::Work(const std::string& name) const {
  return folder_ + WorkFolderName + (name.empty() ? "" : "\\" + name);
}

bool FolderUpdate::PutFile(const std::string& name) const { return placed_ && Lists(name); }

bool FolderUpdate::Lists(const std::string& name) const {
  for (const std::string& file : files_)
    if (SameName(file, name)) return true;
  return false;
}

Outcome FolderUpdate::Recover() {
  if (!IsFolder(Work())) return Outcome();
  if (IsFile(Work(JournalName))) {
    if (!ReadJournal()) return Failure(Step::Recover, ERROR_INVALID_DATA, JournalName);
    placed_ = true;
    Outcome undone = RollBack();
    if (!undone.Ok()) undone.FailedStep = Step::Recover;
    return undone;
  }
  if (!RemoveTree(Work())) return Failure(Step::Recover, GetLastError(), WorkFolderName);
  return Outcome();
}

Outcome FolderUpdate::Stage(const void* data, size_t size) {
  files_.clear();
  folders_.clear();
  placed_ = false;
  if (!CreateDirectoryW(W(Work()).c_str(), nullptr) ||
      !SetFileAttributesW(W(Work()).c_str(), FILE_ATTRIBUTE_HIDDEN))
    return Failure(Step::PrepareWorkFolder, GetLastError(), WorkFolderName);
  StepReached("work-folder");

  const std::string archive = Work(ArchiveFileName);
  if (DWORD error = WriteWholeFile(archive, data, size, false)) return Failure(Step::WriteArchive, error);
  StepReached("archive-written");

  std::vector<std::string> folderEntries;
  zip::ExtractOutcome extracted;
  {
    // The extraction leaves the current folder at the deepest folder it made, which could then
    // not be removed: it is put back, and the archive file deleted, also after an exception.
    struct AfterExtraction {
      const std::string& archive;
      std::wstring current;
      ~AfterExtraction() {
        SetCurrentDirectoryW(current.c_str());
        DeleteFileW(W(archive).c_str());
      }
    } after{archive, CurrentFolder()};
    const zip::EntryReport logEntry = runlog::EntryLogger(archive);
    extracted = zip::ExtractArchive(archive, Work(StagedFolderName) + "\\",
                                    [&](const std::string& name, int result) {
                                      logEntry(name, result);
                                      if (result == unzip::StatusOk) {
                                        if (!name.empty() && name.back() == '\\')
                                          folderEntries.push_back(name);
                                        else
                                          files_.push_back(name);
                                      }
                                      StepReached("entry");
                                    });
  }
  StepReached("extracted");
  if (!extracted.Succeeded()) {
    Outcome outcome = Failure(Step::Extract, ERROR_SUCCESS, extracted.FirstFailedName);
    outcome.Status = extracted.FirstFailedStatus;
    outcome.ArchiveUnreadable = extracted.Failed == 0;
    return outcome;
  }

  // Each file once (a later entry of the same name has replaced the earlier one).
  std::vector<std::string> unique;
  for (const std::string& name : files_) {
    bool seen = false;
    for (const std::string& kept : unique) seen = seen || SameName(kept, name);
    if (!seen) unique.push_back(name);
  }
  files_ = std::move(unique);
  if (!Lists(update::MainExecutable)) return Failure(Step::Extract, ERROR_FILE_NOT_FOUND, update::MainExecutable);

  // The folders the installation lacks: parents of files, and folder entries.
  auto noteFolders = [&](const std::string& path) {
    for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1)) {
      const std::string folder = path.substr(0, at + 1);
      bool listed = false;
      for (const std::string& f : folders_) listed = listed || SameName(f, folder);
      if (!listed && !IsFolder(folder_ + folder)) folders_.push_back(folder);
    }
  };
  for (const std::string& name : folderEntries) noteFolders(name);
  for (const std::string& name : files_) noteFolders(name);
  return Outcome();
}

bool FolderUpdate::WriteJournal(unsigned long& error) const {
  std::string text = std::string(JournalHeader) + "\n";
  for (const std::string& folder : folders_) text += "D " + folder + "\n";
  for (const std::string& file : files_) text += "F " + file + "\n";
  const std::string part = Work(JournalName) + PartSuffix;
  error = WriteWholeFile(part, text.data(), text.size(), true);
  if (error == ERROR_SUCCESS && !Move(part, Work(JournalName), Replace)) error = GetLastError();
  return error == ERROR_SUCCESS;
}

bool FolderUpdate::ReadJournal() {
  HANDLE file = CreateFileW(W(Work(JournalName)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  files_.clear();
  folders_.clear();
  size_t start = 0;
  bool header = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;  // the journal is written whole or not at all
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (header) {
      if (line != JournalHeader) return false;
      header = false;
    } else if (line.size() > 2 && line.compare(0, 2, "D ") == 0) {
      folders_.push_back(line.substr(2));
    } else if (line.size() > 2 && line.compare(0, 2, "F ") == 0) {
      files_.push_back(line.substr(2));
    } else {
      return false;
    }
  }
  return !header;
}

bool FolderUpdate::PutOne(const std::string& name, unsigned long& error) {
  const std::string target = folder_ + name;
  const std::string staged = Work(StagedFolderName) + "\\" + name;
  const std::string backup = Work(BackupFolderName) + "\\" + name;
  const DWORD attributes = AttributesOf(target);
  const bool replaces = attributes != INVALID_FILE_ATTRIBUTES;
  if (replaces) {
    // A folder of that name, or a read-only file, is not replaced.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return error = ERROR_DIRECTORY, false;
    if (attributes & FILE_ATTRIBUTE_READONLY) return error = ERROR_ACCESS_DENIED, false;
    // A file another program holds open without sharing its deletion cannot be replaced, and a
    // backup link to it could not be removed again: refused before anything is made.
    HANDLE probe = CreateFileW(W(target).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return error = GetLastError(), false;
    CloseHandle(probe);
    if (!MakeFoldersBelow(Work() + "\\", backup)) return error = GetLastError(), false;
    if (!KeepBackup(target, backup, error)) return false;
    StepReached("backup");
  }
  if (Move(staged, target, Replace)) return true;
  error = GetLastError();
  if (!replaces || error != ERROR_ACCESS_DENIED) return false;
  // A running program cannot be renamed over but can be renamed away: moved aside into the work
  // folder, then the staged file takes its name (the one instant without the name).
  if (!MakeFoldersBelow(Work() + "\\", Work(AsideFolderName) + "\\")) return false;
  const std::string aside = Work(AsideFolderName) + "\\" + std::to_string(++asideCount_);
  if (!Move(target, aside)) return error = GetLastError(), false;
  StepReached("moved-aside");
  if (Move(staged, target)) return true;
  error = GetLastError();
  Move(aside, target);
  return false;
}

Outcome FolderUpdate::PutInPlace() {
  unsigned long error = 0;
  if (!WriteJournal(error)) return Failure(Step::Journal, error, JournalName);
  placed_ = true;
  StepReached("journal");
  for (const std::string& folder : folders_)
    if (!CreateDirectoryW(W(folder_ + folder).c_str(), nullptr) && !IsFolder(folder_ + folder))
      return Failure(Step::PutInPlace, GetLastError(), folder);
  for (const std::string& name : files_) {
    if (!PutOne(name, error)) return Failure(Step::PutInPlace, error, name);
    StepReached("put");
  }
  StepReached("in-place");
  return Outcome();
}

Outcome FolderUpdate::Finish() {
  if (!DeleteFileW(W(Work(JournalName)).c_str())) return Failure(Step::Finish, GetLastError(), JournalName);
  StepReached("journal-deleted");
  RemoveTree(Work());  // what stays (a program still running) goes in the next run's Recover
  return Outcome();
}

Outcome FolderUpdate::RollBackEntries() {
  Outcome outcome;
  for (size_t i = files_.size(); i-- > 0;) {
    const std::string& name = files_[i];
    const std::string target = folder_ + name;
    const std::string staged = Work(StagedFolderName) + "\\" + name;
    const std::string backup = Work(BackupFolderName) + "\\" + name;
    bool done = true;
    if (IsFile(backup) && IsFile(staged) && IsFile(target)) {
      // Kept but never replaced (the staged file is still there): the file in place is the old
      // one, and the backup only a second name or a copy of it; one that cannot be deleted yet
      // goes with the work folder, now or in the next run.
      DeleteFileW(W(backup).c_str());
    } else if (IsFile(backup)) {
      // Back in one rename; a running new file is moved aside first.
      done = Move(backup, target, Replace);
      if (!done && GetLastError() == ERROR_ACCESS_DENIED) {
        const std::string aside = Work(AsideFolderName) + "\\" + std::to_string(++asideCount_);
        done = MakeFoldersBelow(Work() + "\\", aside) && Move(target, aside) && Move(backup, target);
      }
    } else if (!IsFile(staged) && IsFile(target)) {
      // Neither backup nor staged file: the update created it.
      SetFileAttributesW(W(target).c_str(), FILE_ATTRIBUTE_NORMAL);
      done = DeleteFileW(W(target).c_str()) != 0;
      if (!done) {
        const std::string aside = Work(AsideFolderName) + "\\" + std::to_string(++asideCount_);
        done = MakeFoldersBelow(Work() + "\\", aside) && Move(target, aside);
      }
    }
    if (!done && outcome.Ok()) outcome = Failure(Step::Recover, GetLastError(), name);
  }
  for (size_t i = folders_.size(); i-- > 0;) RemoveDirectoryW(W(folder_ + folders_[i]).c_str());
  return outcome;
}

Outcome FolderUpdate::RollBack() {
  if (placed_) {
    Outcome undone = RollBackEntries();
    if (!undone.Ok()) return undone;  // the journal stays: the next run tries again
    if (!DeleteFileW(W(Work(JournalName)).c_str()) && IsFile(Work(JournalName)))
      return Failure(Step::Recover, GetLastError(), JournalName);
    placed_ = false;
  }
  if (IsFolder(Work())) RemoveTree(Work());
  return Outcome();
}

}  // namespace install
