// UpdateUnit: the update window TfrmUpdate, its timers and the state of the update run that
// lives as long as the window (found folders, chosen folder, found count, version reader, the
// run's result), and the switches the run was started with.
// The run itself (search, pick, version decision) is in UpdateRun.cpp, the install sequence in
// InstallSequence.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "app/VersionDecision.h"
#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/StringList.h"
#include "forms/Timer.h"
#include "verinfo/VerInfo.h"

// The installation folder the update works on, with a trailing backslash.
extern std::string InstallFolder;
// The folders holding the main executable, in discovery order; owned by the update window.
extern std::unique_ptr<forms::TStringList> FoundFolders;
// The command line's switches, set by the program entry before the window is made; Folder is
// then a full path.
extern update::RunOptions RunSwitches;

class TfrmUpdate : public forms::TForm {
 public:
  TfrmUpdate();
  ~TfrmUpdate() override;

  forms::TLabel Label1;
  forms::TProgressBar ProgressBar;
  forms::TTimer Timer;   // progress animation
  forms::TTimer Timer1;  // starts the run, once

  void FormCreate();
  void FormDestroy();
  void TimerTimer();
  void Timer1Timer();

  // Final look: animation off, bar full, label "Update " + word, default cursors.
  void ShowFinished(const std::string& word);

  void RunUpdate();
  void SearchFolder(std::string path);
  bool LoadInstalledVersion();
  void InstallUpdate();

  // Records how the run ended: the exit code of the silent modes and the log line
  // "Result: <text>". A run that never gets that far counts as failed.
  void SetResult(update::ExitCode code, const std::string& text);

  std::unique_ptr<TVerInfoRes> InstalledVerInfo;
  int32_t FoundCount = 0;
  bool SearchDone = false;
  update::ExitCode Result = update::ExitUpdateFailed;

 private:
  void UseGivenFolder();
  void DecideVersion();
  void PickInstallation();
  void EndNothingFound(const std::string& why);
  void EndRun();
};

extern TfrmUpdate* frmUpdate;

// Routines of the install sequence (defined with it).
void WaitSeconds(uint16_t seconds, uint16_t milliseconds);
std::string SystemDirectory();
bool WindowTitleExists(const std::string& first, const std::string& second);
