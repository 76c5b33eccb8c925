// The install sequence: replaces the application in InstallFolder with the files of the
// archive resource this program carries, installs the PCI card's driver when it is missing,
// reports how it went, offers to start the application and ends the program. Also the three
// small routines it uses: WaitSeconds, SystemDirectory and WindowTitleExists.
//
// The steps sit in three nested protected regions (R1 around everything after the lookup of the
// archive resource; inside it R2 around writing "Setup.dat" and R3 around the extraction), so the
// finishing steps still run when a step fails, and the failure then goes on outward to the
// default error box.
//
// The application is never lost: the old "Korvalinth.exe" is moved aside, not deleted, and R1's
// finishing puts it back unless a new one has taken its place. A failure is never shown as
// success: anything that failed (the archive, an entry, "Setup.dat") ends with "Update Failed".
// Each step goes to the run's log; in the silent modes the warning box and the start question
// are left out, and the result becomes the exit code.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "app/InstallLog.h"
#include "app/RunLog.h"
#include "app/UpdateUnit.h"
#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "forms/Exceptions.h"
#include "forms/Form.h"
#include "zip/ExtractArchive.h"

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

constexpr char ArchiveFileName[] = "Setup.dat";
constexpr char SetAsideName[] = "Korvalinth.exe.old";  // the old executable while the new one is written
constexpr char DriverInstaller[] = "PCIS-DASK.exe";
constexpr char DriverLibrary[] = "\\pci-dask.dll";
constexpr char KernelDriver[] = "\\drivers\\pci6308.sys";
constexpr char InstallerTitle[] = "InstallShield Wizard";
constexpr char InstallerName[] = "PCIS-DASK";

// A file (not a folder) of that name is present.
bool FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Deletions ignore their result: a file that cannot be deleted stays.
void DeleteIfExists(const std::string& path) {
  if (FileExists(path)) DeleteFileA(path.c_str());
}

// The program's own module, looked up by its bare file name.
HMODULE OwnModule() {
  char path[MAX_PATH] = "";
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string name(path, length < MAX_PATH ? length : 0);
  return GetModuleHandleA(name.substr(name.find_last_of("\\/:") + 1).c_str());
}

// The update archive carried as resource "ZIP" 1; Data is null when the program has none.
struct ArchiveResource {
  const void* Data = nullptr;
  DWORD Size = 0;
};

ArchiveResource FindArchiveResource() {
  HMODULE module = OwnModule();
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(1), "ZIP");
  HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
  ArchiveResource archive;
  if (loaded) {
    archive.Data = LockResource(loaded);
    archive.Size = SizeofResource(module, resource);
  }
  return archive;
}

// Writes the whole archive to `path` in one block; the file is closed also when the write fails
// (nothing between opening and closing can throw). Any failure raises an input/output error.
void WriteArchiveFile(const std::string& path, const ArchiveResource& archive) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw forms::EInOutError(GetLastError());
  DWORD written = 0;
  const bool wrote = WriteFile(file, archive.Data, archive.Size, &written, nullptr);
  const DWORD writeError = wrote ? ERROR_SUCCESS : GetLastError();
  const bool closed = CloseHandle(file);
  const DWORD closeError = closed ? ERROR_SUCCESS : GetLastError();
  if (!wrote) throw forms::EInOutError(writeError);
  if (written != archive.Size) throw forms::EInOutError(ERROR_HANDLE_DISK_FULL);
  if (!closed) throw forms::EInOutError(closeError);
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

// The warning for an extraction that did not write everything.
std::string ExtractionWarning(const zip::ExtractOutcome& outcome) {
  if (outcome.Failed > 0) return std::string(NotCompletedText) + FileNotUpdatedText + outcome.FirstFailedName;
  return std::string(NotCompletedText) + ArchiveUnreadableText;
}

// Lower case of the ASCII letters A to Z only.
std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool TitleContains(HWND window, const std::string& first, const std::string& second) {
  char title[255] = "";
  int length = GetWindowTextA(window, title, sizeof title);
  const std::string lowered = AsciiLower(std::string(title, length > 0 ? length : 0));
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

// The driver step: runs the installer when it lies in the folder and a driver file is missing,
// waits until no window titled like it is left, then deletes it.
void RunDriverStep(TfrmUpdate& window, const std::string& installer) {
  if (!FileExists(installer)) {
    runlog::Line("Driver: no installer in the folder");
    return;
  }
  if (FileExists(SystemDirectory() + DriverLibrary) && FileExists(SystemDirectory() + KernelDriver)) {
    runlog::Line("Driver: present, installer not run");
    return;
  }
  window.Label1.SetText(UpdatingDriversText);
  auto started = reinterpret_cast<INT_PTR>(
      ShellExecuteA(nullptr, nullptr, DriverInstaller, nullptr, InstallFolder.c_str(), SW_SHOWNORMAL));
  if (started <= 32) {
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
    DeleteFileA(installer.c_str());
    WaitSeconds(2, 0);
  }
}

}  // namespace

void WaitSeconds(uint16_t seconds, uint16_t milliseconds) {
  constexpr ULONGLONG PerMillisecond = 10000;
  const ULONGLONG duration = ((seconds / 60) * 60000ULL + (seconds % 60) * 1000ULL + milliseconds) * PerMillisecond;
  const ULONGLONG end = LocalNow() + duration;
  while (LocalNow() < end) forms::Application.ProcessMessages();
}

std::string SystemDirectory() {
  char buffer[1024] = "";
  UINT length = GetSystemDirectoryA(buffer, sizeof buffer);
  return std::string(buffer, length < sizeof buffer ? length : 0);
}

bool WindowTitleExists(const std::string& first, const std::string& second) {
  const std::string lowFirst = AsciiLower(first), lowSecond = AsciiLower(second);
  HWND window = FindWindowA(nullptr, nullptr);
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
  const std::string setAside = InstallFolder + SetAsideName;
  const std::string archivePath = InstallFolder + ArchiveFileName;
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

  bool movedAside = false;
  bool failed = false;  // something did not work: the window ends with "Update Failed"
  Protected(
      [&] {
        if (FileExists(mainExecutable)) {
          Label1.SetText(DeletingFilesText);
          // Moved aside, not deleted; a copy left by an earlier run is replaced. An executable
          // that cannot be moved (it runs) stays where it is.
          movedAside = MoveFileExA(mainExecutable.c_str(), setAside.c_str(), MOVEFILE_REPLACE_EXISTING);
          if (movedAside)
            runlog::Line("Moved the old executable aside");
          else
            runlog::Failure("Cannot move the old executable aside", GetLastError());
          Label1.SetText(UpdatingFilesText);
          WaitSeconds(2, 0);
        }
        runlog::Line("Writing " + archivePath + ", " + std::to_string(archive.Size) + " bytes");
        WriteArchiveFile(archivePath, archive);
        zip::ExtractOutcome outcome;
        Protected(
            [&] {
              outcome = zip::ExtractArchive(archivePath, InstallFolder, runlog::EntryLogger(archivePath));
              runlog::Extraction(outcome);
              DeleteFileA(archivePath.c_str());
              WaitSeconds(2, 0);
            },
            [&](bool failing) {
              const bool extracted = !failing && outcome.Succeeded();
              failed = failed || !extracted;
              RunDriverStep(*this, installer);
              ShowFinished(extracted ? CompletedWord : FailedWord);
              if (!failing && !extracted) {
                runlog::Line(ExtractionWarning(outcome));
                if (!RunSwitches.Quiet())
                  MessageBoxA(nullptr, ExtractionWarning(outcome).c_str(), update::RunTitle, MB_OK | MB_ICONWARNING);
              }
              if (!RunSwitches.Quiet() && FileExists(mainExecutable) &&
                  forms::MessageDlgConfirm(StartQuestion) == forms::mrYes)
                ShellExecuteA(nullptr, nullptr, update::MainExecutable, nullptr, InstallFolder.c_str(), SW_SHOWNORMAL);
              DeleteIfExists(installer);
              forms::Application.Terminate();
            });
      },
      [&](bool failing) {
        failed = failed || failing;
        if (movedAside) {
          if (FileExists(mainExecutable))
            DeleteFileA(setAside.c_str());
          else if (MoveFileA(setAside.c_str(), mainExecutable.c_str()))
            runlog::Line("Put the old executable back");
          else
            runlog::Failure("Cannot put the old executable back", GetLastError());
        }
        DeleteIfExists(installer);
        ShowFinished(failed ? FailedWord : CompletedWord);
        if (!failing)
          SetResult(failed ? update::ExitUpdateFailed : update::ExitUpdated,
                    failed ? "the update failed" : "updated: every file of the archive is in place");
      });
}

