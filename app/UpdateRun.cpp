// The update run: search drive C: for installations, let the user pick one when there are
// several, read the chosen executable's version and either end as current or install.
#include <windows.h>

#include "app/FileListDlg.h"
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
  Screen.SetCursor(TCursor::HourGlass);
  SearchDone = false;
  {
    Finally searched([this] {
      SearchDone = true;
      Screen.SetCursor(TCursor::Default);
    });
    SearchFolder(update::SearchRoot);
  }
  if (FoundCount == 1 && !InstallFolder.empty()) {
    DecideVersion();
    return;
  }
  Timer.SetEnabled(false);
  if (FoundCount == 0) {
    MessageBoxW(nullptr, platform::Wide(update::NothingFoundText).c_str(),
                platform::Wide(update::RunTitle).c_str(), MB_OK | MB_ICONWARNING);
    EndRun();
  } else {
    PickInstallation();
  }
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
    EndRun();
  }
}

void TfrmUpdate::DecideVersion() {
  bool read = LoadInstalledVersion();
  if (!update::IsCurrentInstallation(read, read ? InstalledVerInfo->FileVersion() : std::string(),
                                     read ? InstalledVerInfo->CompanyName() : std::string())) {
    InstallUpdate();
    return;
  }
  MessageBoxW(nullptr, platform::Wide(update::UpToDateText).c_str(),
              platform::Wide(update::RunTitle).c_str(), MB_OK | MB_ICONINFORMATION);
  EndRun();
}

bool TfrmUpdate::LoadInstalledVersion() {
  try {
    InstalledVerInfo = std::make_unique<TVerInfoRes>(InstallFolder + update::MainExecutable);
    return true;
  } catch (const EVerInfoError&) {
  } catch (const ENoVerInfoError&) {
  } catch (const eNoFixeVerInfo&) {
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
