// UpdateUnit: the update window TfrmUpdate, its timers and the state of the update run that
// lives as long as the window (found folders, chosen folder, found count, version reader).
// The run itself (search, pick, version decision) is in UpdateRun.cpp, the install sequence in
// InstallSequence.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

  std::unique_ptr<TVerInfoRes> InstalledVerInfo;
  int32_t FoundCount = 0;
  bool SearchDone = false;

 private:
  void DecideVersion();
  void PickInstallation();
  void EndRun();
};

extern TfrmUpdate* frmUpdate;

// Routines of the install sequence (defined with it).
void WaitSeconds(uint16_t seconds, uint16_t milliseconds);
std::string SystemDirectory();
bool WindowTitleExists(const std::string& first, const std::string& second);
