// The update run: search drive C: for installations (or take the folder /DIR names), let the
// user pick one when there are several, read the chosen executable's version and either end as
// current or install. In the silent modes nothing asks or shows a box: the run ends with its
// exit code instead.
#include <windows.h>

#include "app/FileListDlg.h"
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
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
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
    MessageBoxA(nullptr, update::NothingFoundText, update::RunTitle, MB_OK | MB_ICONWARNING);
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
    MessageBoxA(nullptr, update::UpToDateText, update::RunTitle, MB_OK | MB_ICONINFORMATION);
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
  WIN32_FIND_DATAA entry;
  {
    forms::FindHandle hits(FindFirstFileA((path + update::MainExecutable).c_str(), &entry));
    if (hits.Valid()) {
      do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        InstallFolder = path;
        FoundFolders->Add(path);
        ++FoundCount;
      } while (FindNextFileA(hits.Get(), &entry));
    }
  }
  forms::FindHandle all(FindFirstFileA((path + "*.*").c_str(), &entry));
  if (!all.Valid()) return;
  constexpr DWORD Skipped = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  do {
    if (entry.dwFileAttributes & Skipped) continue;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsDotEntry(entry.cFileName))
      SearchFolder(path + entry.cFileName);
  } while (FindNextFileA(all.Get(), &entry));
}
