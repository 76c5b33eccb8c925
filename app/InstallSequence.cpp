// The install sequence: replaces the application in InstallFolder with the files of the
// archive resource this program carries, all of them or none (InstallFiles.h), installs the PCI
// card's driver when it is missing, reports how it went, offers to start the application and
// ends the program. Also the three small routines it uses: WaitSeconds, SystemDirectory and
// WindowTitleExists.
//
// After the lookup of the archive resource the steps sit in one protected region: its finishing
// rolls back whatever the update had changed when a step failed or was left by an exception, and
// shows "Update Failed"; an exception then goes on outward to the default error box (the window
// stays open), while a failure reported by a step ends with a warning naming the first entry
// that failed. Nothing of the update is left behind when it ends, on either path: not the
// archive file, not a staged file, not a backup (only a file still in use, or a run that was
// killed, leaves the hidden work folder, which the next run clears). The driver installer runs
// only when this update put it in place and every other file was in place too.
//
// Each step goes to the run's log; in the silent modes the warning box and the start question
// are left out, and the result becomes the exit code.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "app/InstallFiles.h"
#include "app/InstallLog.h"
#include "app/RunLog.h"
#include "app/UpdateUnit.h"
#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "forms/Exceptions.h"
#include "forms/Form.h"
#include "platform/file.h"
#include "platform/win32/wide.h"

namespace {

constexpr char UpdatingFilesText[] = "Updating files...";
constexpr char DeletingFilesText[] = "Deleting files...";
constexpr char UpdatingDriversText[] = "Updating drivers...";
constexpr char DeletingTempFilesText[] = "Deleting temp files...";
constexpr char CompletedWord[] = "Completed";
constexpr char FailedWord[] = "Failed";
constexpr char StartQuestion[] = "Do you want to start the application?";
constexpr char ArchiveMissingText[] = "The update archive is missing from this program.";
constexpr char NotCompletedText[] = "The update could not be completed. ";
constexpr char FileNotUpdatedText[] = "File not updated: ";
constexpr char ArchiveUnreadableText[] = "The update archive could not be read.";

constexpr char DriverInstaller[] = "PCIS-DASK.exe";
constexpr char DriverLibrary[] = "\\pci-dask.dll";
constexpr char KernelDriver[] = "\\drivers\\pci6308.sys";
constexpr char InstallerTitle[] = "InstallShield Wizard";
constexpr char InstallerName[] = "PCIS-DASK";

// A file (not a folder) of that name is present.
bool FileExists(const std::string& path) { return platform::FileExists(path.c_str()); }

// Deletions ignore their result: a file that cannot be deleted stays.
void DeleteIfExists(const std::string& path) {
  if (FileExists(path)) DeleteFileW(platform::Wide(path).c_str());
}

// The program's own module, looked up by its bare file name.
HMODULE OwnModule() {
  wchar_t path[MAX_PATH] = L"";
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, length < MAX_PATH ? length : 0);
  return GetModuleHandleW(name.substr(name.find_last_of(L"\\/:") + 1).c_str());
}

// The update archive carried as resource "ZIP" 1; Data is null when the program has none.
struct ArchiveResource {
  const void* Data = nullptr;
  DWORD Size = 0;
};

ArchiveResource FindArchiveResource() {
  HMODULE module = OwnModule();
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), L"ZIP");
  HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
  ArchiveResource archive;
  if (loaded) {
    archive.Data = LockResource(loaded);
    archive.Size = SizeofResource(module, resource);
  }
  return archive;
}

// Runs `steps`; then `finish(failing)` runs whether they ended normally or by a failure, and a
// failure goes on outward once `finish` is done (a failure of `finish` itself replaces it).
template <typename Steps, typename Finish>
void Protected(Steps steps, Finish finish) {
  try {
    steps();
  } catch (...) {
    finish(true);
    throw;
  }
  finish(false);
}

// The warning for an update that did not install: the first entry that failed, or what else
// went wrong.
std::string FailureWarning(const install::Outcome& outcome) {
  if (outcome.FailedStep == install::Step::Extract && outcome.ArchiveUnreadable)
    return std::string(NotCompletedText) + ArchiveUnreadableText;
  if (!outcome.Entry.empty()) return std::string(NotCompletedText) + FileNotUpdatedText + outcome.Entry;
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, outcome.Error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = text ? platform::Utf8(text) : std::string();
  if (text) LocalFree(text);
  return std::string(NotCompletedText) + reason;
}

// A program of the installation folder started through the shell, by its full path.
bool StartProgram(const std::string& path) {
  const auto started = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, nullptr, platform::Wide(path).c_str(), nullptr, platform::Wide(InstallFolder).c_str(),
      SW_SHOWNORMAL));
  return started > 32;
}

// Lower case of the ASCII letters A to Z only.
std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool TitleContains(HWND window, const std::string& first, const std::string& second) {
  wchar_t title[255] = L"";
  int length = GetWindowTextW(window, title, 255);
  const std::string lowered =
      AsciiLower(platform::Utf8(std::wstring_view(title, length > 0 ? size_t(length) : 0)));
  return lowered.find(first) != std::string::npos || lowered.find(second) != std::string::npos;
}

// Local date and time as 100 ns units (FILETIME scale).
ULONGLONG LocalNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  FILETIME time;
  SystemTimeToFileTime(&now, &time);
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The driver step: runs the installer this update put in place when a driver file is missing,
// waits until no window titled like it is left, then deletes it.
void RunDriverStep(TfrmUpdate& window, const install::FolderUpdate& update, const std::string& installer) {
  if (!update.PutFile(DriverInstaller) || !FileExists(installer)) {
    runlog::Line("Driver: no installer in the update");
    return;
  }
  if (FileExists(SystemDirectory() + DriverLibrary) && FileExists(SystemDirectory() + KernelDriver)) {
    runlog::Line("Driver: present, installer not run");
    return;
  }
  window.Label1.SetText(UpdatingDriversText);
  install::StepReached("driver-started");
  if (!StartProgram(installer)) {
    runlog::Failure("Driver: the installer could not be started", GetLastError());
    return;
  }
  runlog::Line("Driver: installer started, waiting for its windows to close");
  WaitSeconds(5, 0);
  do {
    WaitSeconds(2, 0);
  } while (WindowTitleExists(InstallerTitle, InstallerName));
  runlog::Line("Driver: installer done");
  if (FileExists(installer)) {
    window.Label1.SetText(DeletingTempFilesText);
    WaitSeconds(5, 0);
    DeleteFileW(platform::Wide(installer).c_str());
    WaitSeconds(2, 0);
  }
}

}  // namespace

void WaitSeconds(uint16_t seconds, uint16_t milliseconds) {
  constexpr ULONGLONG PerMillisecond = 10000;
  const ULONGLONG duration = ((seconds / 60) * 60000ULL + (seconds % 60) * 1000ULL + milliseconds) * PerMillisecond;
  const ULONGLONG end = LocalNow() + duration;
  for (;;) {
    forms::Application.ProcessMessages();
    const ULONGLONG now = LocalNow();
    if (now >= end) break;
    // Asleep until a message comes or the time is up (at most 100 ms, so a clock change is
    // noticed), not turning round on PeekMessage: the driver step waits up to 14 s this way.
    const ULONGLONG left = (end - now + PerMillisecond - 1) / PerMillisecond;
    MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(left < 100 ? left : 100), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
}

std::string SystemDirectory() {
  wchar_t buffer[1024] = L"";
  UINT length = GetSystemDirectoryW(buffer, 1024);
  return platform::Utf8(std::wstring_view(buffer, length < 1024 ? length : 0));
}

bool WindowTitleExists(const std::string& first, const std::string& second) {
  const std::string lowFirst = AsciiLower(first), lowSecond = AsciiLower(second);
  HWND window = FindWindowW(nullptr, nullptr);
  if (TitleContains(window, lowFirst, lowSecond)) return true;
  for (int count = 0; window && count < 1000;) {
    ++count;
    window = GetWindow(window, GW_HWNDNEXT);
    if (TitleContains(window, lowFirst, lowSecond)) return true;
  }
  return false;
}

void TfrmUpdate::InstallUpdate() {
  const std::string mainExecutable = InstallFolder + update::MainExecutable;
  const std::string installer = InstallFolder + DriverInstaller;

  Timer.SetEnabled(false);
  Label1.SetText(UpdatingFilesText);
  // The archive is looked up before anything on disk is touched.
  const ArchiveResource archive = FindArchiveResource();
  if (!archive.Data) {
    runlog::Line(ArchiveMissingText);
    ShowFinished(FailedWord);
    throw forms::Exception(ArchiveMissingText);
  }

  install::FolderUpdate files(InstallFolder);
  install::Outcome outcome;
  Protected(
      [&] {
        Label1.SetText(DeletingFilesText);
        outcome = files.Recover();  // what an interrupted run left
        runlog::StepDone("Recover", outcome);
        if (outcome.Ok()) DeleteIfExists(installer);  // a leftover installer is never run
        Label1.SetText(UpdatingFilesText);
        WaitSeconds(2, 0);
        if (outcome.Ok()) {
          runlog::Line("Staging the archive, " + std::to_string(archive.Size) + " bytes");
          outcome = files.Stage(archive.Data, archive.Size);
          runlog::StepDone("Staging", outcome);
        }
        // The archive file could not be made or written: an input/output error, as ever.
        if (outcome.FailedStep == install::Step::PrepareWorkFolder ||
            outcome.FailedStep == install::Step::WriteArchive)
          throw forms::EInOutError(outcome.Error);
        if (outcome.Ok()) runlog::StepDone("Putting in place", outcome = files.PutInPlace());
        if (outcome.Ok()) {
          WaitSeconds(2, 0);
          RunDriverStep(*this, files, installer);
          DeleteIfExists(installer);  // never part of the installation, whether it ran or not
          install::StepReached("driver-done");
          runlog::StepDone("Finishing", outcome = files.Finish());
        }
      },
      [&](bool failing) {
        if (failing || !outcome.Ok()) runlog::StepDone("Rolling back", files.RollBack());
        ShowFinished(failing || !outcome.Ok() ? FailedWord : CompletedWord);
        if (!failing)
          SetResult(outcome.Ok() ? update::ExitUpdated : update::ExitUpdateFailed,
                    outcome.Ok() ? "updated: every file of the archive is in place"
                                 : "the update failed; the installation is as it was before");
      });

  if (!outcome.Ok()) {
    runlog::Line(FailureWarning(outcome));
    if (!RunSwitches.Quiet())
      MessageBoxW(nullptr, platform::Wide(FailureWarning(outcome)).c_str(), platform::Wide(update::RunTitle).c_str(),
                  MB_OK | MB_ICONWARNING);
  } else if (!RunSwitches.Quiet() && FileExists(mainExecutable) &&
             forms::MessageDlgConfirm(StartQuestion) == forms::mrYes) {
    StartProgram(mainExecutable);
  }
  DeleteIfExists(installer);
  forms::Application.Terminate();
}
