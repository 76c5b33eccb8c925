// Program entry: reads the command line, answers /? and a second instance, starts the log, then
// makes the update window the main window (hidden with /VERYSILENT) and runs the message loop.
//
// Exit codes: in the silent modes the run's result (update::ExitCode); an interactive run ends
// with the message loop's 0 as it always did. A bad command line (2) and a second instance (6)
// end with their codes in every mode, as those runs never start.
#include <windows.h>

#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "app/RunLog.h"
#include "app/SingleInstance.h"
#include "app/UpdateUnit.h"
#include "platform/win32/wide.h"

namespace {

constexpr char AlreadyRunningText[] = "Korvalinth Update is already running.";

void ShowBox(const std::string& text, UINT icon) {
  MessageBoxW(nullptr, platform::Wide(text).c_str(), platform::Wide(update::RunTitle).c_str(),
              MB_OK | icon);
}

// `path` made absolute against the current folder (as the administrator who typed it meant).
std::string FullPath(const std::string& path) {
  const std::wstring wide = platform::Wide(path);
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return platform::Utf8(full);
}

int Finish(int code) {
  runlog::Line("Exit code " + std::to_string(code));
  runlog::Close();
  return code;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::string commandLine = platform::Utf8(GetCommandLineW());
  update::RunOptions options = update::ParseCommandLine(commandLine);
  forms::Application.Initialize();
  if (options.Help && options.Error.empty()) {
    ShowBox(update::HelpText, MB_ICONINFORMATION);
    return 0;
  }
  // A second updater changes nothing, not even the log.
  SingleInstance instance;
  if (!instance.Owned()) {
    if (!options.Quiet()) ShowBox(AlreadyRunningText, MB_ICONWARNING);
    return update::ExitAlreadyRunning;
  }
  runlog::Open(FullPath(options.LogFile.empty() ? runlog::DefaultPath() : options.LogFile), commandLine);
  if (!options.Error.empty()) {
    runlog::Line("Bad command line: " + options.Error);
    if (!options.Quiet()) ShowBox(options.Error + "\n\n" + update::HelpText, MB_ICONERROR);
    return Finish(update::ExitBadCommandLine);
  }
  if (!options.Folder.empty()) options.Folder = FullPath(options.Folder);
  RunSwitches = options;

  auto window = std::make_unique<TfrmUpdate>();
  forms::Application.SetShowMainForm(options.Mode != update::RunMode::VerySilent);
  forms::Application.Run();
  const update::ExitCode result = window->Result;
  window.reset();
  return Finish(options.Quiet() ? result : forms::Application.ExitCode());
}
