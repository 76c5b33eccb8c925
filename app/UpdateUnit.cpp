// The update window: layout, creation and destruction, the two timer events and ShowFinished.
#include "app/UpdateUnit.h"

#include "app/RunLog.h"
#include "forms/Exceptions.h"

using forms::TAlignment;
using forms::TCursor;

// The run's shared state, declared in UpdateUnit.h; FormCreate resets InstallFolder and
// FoundFolders, and FormDestroy frees FoundFolders.
std::string InstallFolder;
std::unique_ptr<forms::TStringList> FoundFolders;
update::RunOptions RunSwitches;
TfrmUpdate* frmUpdate = nullptr;

namespace {

constexpr forms::TFormLayout UpdateWindowLayout{
    "TfrmUpdate", 284, 72, forms::TBorderStyle::Single, forms::TPosition::DesktopCenter, nullptr};
constexpr int BarMax = 10;

}  // namespace

TfrmUpdate::TfrmUpdate()
    : TForm(UpdateWindowLayout),
      Label1(*this, {11, 5, 261, 13}, update::SearchingText, TAlignment::Center, true),
      ProgressBar(*this, {12, 24, 259, 24}, 0, BarMax),
      Timer(*this, 500, [this] { TimerTimer(); }),
      Timer1(*this, 500, [this] { Timer1Timer(); }) {
  // Cleared by the destructor only while it still points at this window.
  frmUpdate = this;
  forms::Application.SetMainForm(this);
  ProgressBar.SetCursor(TCursor::HourGlass);
  FormCreate();
}

TfrmUpdate::~TfrmUpdate() {
  FormDestroy();
  if (frmUpdate == this) frmUpdate = nullptr;
}

void TfrmUpdate::FormCreate() {
  SetCaption(update::RunTitle);
  FoundCount = 0;
  InstallFolder.clear();
  FoundFolders = std::make_unique<forms::TStringList>();
  // Timer1 fires once: its handler turns it off before the run begins.
  Timer1.SetEnabled(true);
}

void TfrmUpdate::FormDestroy() {
  FoundFolders.reset();
  InstalledVerInfo.reset();
}

// A failure that escapes the run is logged; in the silent modes it ends the program (exit code
// 1) instead of reaching the default error box.
void TfrmUpdate::Timer1Timer() {
  // Turned off before RunUpdate, which pumps messages, so a later tick cannot start a second run
  // inside the first.
  Timer1.SetEnabled(false);
  try {
    RunUpdate();
  } catch (const std::exception& failure) {
    if (auto* io = dynamic_cast<const forms::EInOutError*>(&failure))
      runlog::Failure("Failure", io->ErrorCode());
    else
      runlog::Line(std::string("Failure: ") + failure.what());
    SetResult(update::ExitUpdateFailed, "the update failed");
    // The result is already set to failed; interactive runs pass the exception on to the default
    // error box.
    if (!RunSwitches.Quiet()) throw;
    forms::Application.Terminate();
  }
}

void TfrmUpdate::SetResult(update::ExitCode code, const std::string& text) {
  Result = code;
  runlog::Line("Result: " + text);
}

// The bar climbs one step per tick and wraps to 0 while the search goes on. Once SearchDone is
// set, a full bar (position 10) ends the animation with the label "Update Files".
void TfrmUpdate::TimerTimer() {
  if (ProgressBar.Position() < BarMax)
    ProgressBar.SetPosition(ProgressBar.Position() + 1);
  else if (SearchDone)
    ShowFinished("Files");
  else
    ProgressBar.SetPosition(0);
}

void TfrmUpdate::ShowFinished(const std::string& word) {
  Timer.SetEnabled(false);
  ProgressBar.SetPosition(BarMax);
  Label1.SetText("Update " + word);
  SetCursor(TCursor::Default);
  ProgressBar.SetCursor(TCursor::Default);
}
