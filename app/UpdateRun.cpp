// The update run: search drive C: for installations (or take the folder /DIR names), let the
// user pick one when there are several, finish what an interrupted update left there, read the
// chosen executable's version and either end as current or install. In the silent modes nothing
// asks or shows a box: the run ends with its exit code instead.
//
// The search never enters a folder that is a junction, a symbolic link or a mount point (a
// reparse point): on Windows those are the only ways a folder tree can loop back on itself
// (folders have no hard links), so the walk always ends; an installation is reached through its
// real path on C: anyway, and is not listed twice under two paths.
#include <windows.h>

#include "app/FileListDlg.h"
#include "app/InstallFiles.h"
#include "app/InstallNames.h"
#include "app/RunLog.h"
#include "app/UpdateUnit.h"
#include "forms/Handles.h"
#include "platform/win32/wide.h"

using forms::Application;
using forms::Finally;
using forms::Screen;
using forms::TCursor;

void TfrmUpdate::RunUpdate() {
  Timer.SetEnabled(true);
  Application.ProcessMessages();
  if (!RunSwitches.Folder.empty()) {
    UseGivenFolder();
    return;
  }
  runlog::Line(std::string("Searching ") + update::SearchRoot);
  Screen.SetCursor(TCursor::HourGlass);
  SearchDone = false;
  {
    Finally searched([this] {
      SearchDone = true;
      Screen.SetCursor(TCursor::Default);
    });
    SearchFolder(update::SearchRoot);
  }
  runlog::Line("Search done: " + std::to_string(FoundCount) + " installation(s) found");
  for (int row = 0; row < FoundFolders->Count(); ++row) runlog::Line("Found " + (*FoundFolders)[row]);
  if (FoundCount == 1 && !InstallFolder.empty()) {
    DecideVersion();
    return;
  }
  Timer.SetEnabled(false);
  if (FoundCount == 0) {
    EndNothingFound("no installation found");
  } else if (RunSwitches.Quiet()) {
    SetResult(update::ExitSeveralFound, "several installations found and no /DIR given");
    EndRun();
  } else {
    PickInstallation();
  }
}

// /DIR: no search; the folder must hold the main executable.
void TfrmUpdate::UseGivenFolder() {
  InstallFolder = WithTrailingBackslash(RunSwitches.Folder);
  runlog::Line("Folder given: " + InstallFolder);
  const DWORD attributes = GetFileAttributesW(platform::Wide(InstallFolder + update::MainExecutable).c_str());
  // A folder whose executable is missing for the one rename of an interrupted update counts too.
  const bool interrupted = install::HasInterruptedUpdate(InstallFolder);
  if (!interrupted && (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))) {
    if (attributes == INVALID_FILE_ATTRIBUTES)
      runlog::Failure("No " + std::string(update::MainExecutable) + " in " + InstallFolder, GetLastError());
    Timer.SetEnabled(false);
    EndNothingFound(std::string("the folder given holds no ") + update::MainExecutable);
    return;
  }
  FoundFolders->Add(InstallFolder);
  FoundCount = 1;
  DecideVersion();
}

void TfrmUpdate::EndNothingFound(const std::string& why) {
  SetResult(update::ExitNotFound, why);
  if (!RunSwitches.Quiet())
    MessageBoxW(nullptr, platform::Wide(update::NothingFoundText).c_str(),
                platform::Wide(update::RunTitle).c_str(), MB_OK | MB_ICONWARNING);
  EndRun();
}

void TfrmUpdate::EndRun() {
  Label1.SetText(update::TerminatedText);
  Application.Terminate();
}

void TfrmUpdate::PickInstallation() {
  frmFileList = new TfrmFileList();
  Finally release([] {
    delete frmFileList;
    frmFileList = nullptr;
  });
  for (int row = 0; row < FoundFolders->Count(); ++row) frmFileList->ListBox1.Add((*FoundFolders)[row]);
  // OK never confirms an empty choice: the first row starts selected.
  frmFileList->ListBox1.SetItemIndex(0);
  if (frmFileList->ShowModal() == forms::mrOk) {
    InstallFolder = frmFileList->ListBox1.Item(frmFileList->ListBox1.ItemIndex());
    DecideVersion();
  } else {
    SetResult(update::ExitUpdateFailed, "no installation chosen: nothing changed");
    EndRun();
  }
}

void TfrmUpdate::DecideVersion() {
  runlog::Line("Chosen " + InstallFolder);
  // An interrupted update is undone before the version is read; a failure to do so is met again,
  // and reported, by the install sequence.
  install::FolderUpdate(InstallFolder).Recover();
  bool read = LoadInstalledVersion();
  const std::string version = read ? InstalledVerInfo->FileVersion() : std::string();
  const std::string company = read ? InstalledVerInfo->CompanyName() : std::string();
  if (read) runlog::Line("Installed version " + version + ", company \"" + company + "\"");
  if (!update::IsCurrentInstallation(read, version, company)) {
    runlog::Line("Decision: install");
    InstallUpdate();
    return;
  }
  runlog::Line("Decision: current, nothing to do");
  SetResult(update::ExitAlreadyCurrent, "already current");
  if (!RunSwitches.Quiet())
    MessageBoxW(nullptr, platform::Wide(update::UpToDateText).c_str(),
                platform::Wide(update::RunTitle).c_str(), MB_OK | MB_ICONINFORMATION);
  EndRun();
}

bool TfrmUpdate::LoadInstalledVersion() {
  try {
    InstalledVerInfo = std::make_unique<TVerInfoRes>(InstallFolder + update::MainExecutable);
    return true;
  } catch (const EVerInfoError& e) {
    runlog::Line(std::string("Version information not readable: ") + e.what());
  } catch (const ENoVerInfoError& e) {
    runlog::Line(std::string("Version information not readable: ") + e.what());
  } catch (const eNoFixeVerInfo& e) {
    runlog::Line(std::string("Version information not readable: ") + e.what());
  }
  return false;
}

void TfrmUpdate::SearchFolder(std::string path) {
  Application.ProcessMessages();
  path = WithTrailingBackslash(path);
  const std::wstring widePath = platform::Wide(path);
  WIN32_FIND_DATAW entry;
  bool found = false;
  {
    forms::FindHandle hits(FindFirstFileW((widePath + platform::Wide(update::MainExecutable)).c_str(), &entry));
    if (hits.Valid()) {
      do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        found = true;
      } while (FindNextFileW(hits.Get(), &entry));
    }
  }
  auto record = [&] {
    InstallFolder = path;
    FoundFolders->Add(path);
    ++FoundCount;
  };
  if (found) record();
  bool workFolderSeen = false;
  forms::FindHandle all(FindFirstFileW((widePath + L"*.*").c_str(), &entry));
  if (!all.Valid()) return;
  constexpr DWORD Skipped = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT;
  do {
    const std::string name = platform::Utf8(entry.cFileName);
    if (entry.dwFileAttributes & Skipped) {
      workFolderSeen = workFolderSeen || name == install::WorkFolderName;
      continue;
    }
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsDotEntry(name)) SearchFolder(path + name);
  } while (FindNextFileW(all.Get(), &entry));
  // A folder whose executable is missing for the one rename of an interrupted update counts too.
  if (!found && workFolderSeen && install::HasInterruptedUpdate(path)) record();
}
