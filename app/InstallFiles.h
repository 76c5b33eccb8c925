// All-or-nothing replacement of the files of one installation folder, and the recovery of an
// update that was interrupted there.
//
// How an update goes (every name below lives in the hidden work folder of InstallNames.h):
//   Stage       the work folder is made, the archive written to it and every entry extracted
//               into its "new" folder, where the engine checks each entry's CRC; the archive
//               file is deleted. The installation itself is not touched yet.
//   PutInPlace  the journal (the entries, and the folders the installation lacks) is written
//               and flushed; then each entry is put in place: the file it replaces is first kept
//               as a backup (a hard link, or a copy where links are refused), then the staged
//               file is renamed over it in one step. So every file of the installation, the
//               main executable among them, is present at every instant: old, then new.
//   Finish      the journal is deleted (from here on the update stands), then the work folder.
//   RollBack    any failure before Finish: every backup goes back, every file and folder the
//               update created goes, the work folder goes.
// The journal is present exactly while the installation may hold a mix of old and new files.
// Recover, run before anything else, rolls back a run that was interrupted with the journal
// present and removes any other work folder. Files of the installation that the archive does not
// name are never touched.
//
// One instant is left where Windows has no single step: a target that is running (an executable
// or a library mapped by a running program) cannot be renamed over, only renamed away; it is
// moved aside into the work folder and the staged file renamed into its place, so for one rename
// the name is missing. Recover rolls that back as well, and the search finds such a folder by
// its journal.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace install {

// The steps of an update, for outcomes and logs.
enum class Step { None, Recover, PrepareWorkFolder, WriteArchive, Extract, Journal, PutInPlace, Finish };
const char* StepName(Step step);

// How a step (or the whole update) ended.
struct Outcome {
  Step FailedStep = Step::None;
  std::string Entry;        // the first entry that failed, as the archive names it (backslashes)
  unsigned long Error = 0;  // the Windows error code of that failure, 0 when none applies
  int Status = 0;           // Step::Extract: the extraction's result for Entry (a DecodeStatus,
                            // zip::UnsafeName, zip::FolderNotMade)
  bool ArchiveUnreadable = false;  // Step::Extract: the archive or its directory could not be read
  bool Ok() const { return FailedStep == Step::None; }
};

// Reached at every step boundary with the step's name. Does nothing in the program; a test build
// of the updater links its own version to stop the process at a chosen point.
void StepReached(const char* name);

// The update of the installation in `folder` (ending with a backslash; UTF-8).
class FolderUpdate {
 public:
  explicit FolderUpdate(std::string folder);

  // Rolls back an interrupted update (journal present) and removes any work folder left.
  Outcome Recover();
  // Writes the archive (`size` bytes at `data`) into the work folder and extracts every entry
  // into it. An archive without the main executable at its top fails.
  Outcome Stage(const void* data, size_t size);
  // Writes the journal, then puts every staged entry in place with the replaced file kept.
  Outcome PutInPlace();
  // The update stands: journal deleted, work folder removed (what cannot be removed yet, a
  // program still running, is left to the next run's Recover).
  Outcome Finish();
  // Undoes everything since Stage began: backups back, created files and folders removed, work
  // folder removed. Without a journal, only the work folder goes.
  Outcome RollBack();

  // True when this update put a file of that name (relative, backslashes) in place.
  bool PutFile(const std::string& name) const;

 private:
  std::string Work(const std::string& name = "") const;
  bool Lists(const std::string& name) const;
  Outcome RollBackEntries();
  bool WriteJournal(unsigned long& error) const;
  bool ReadJournal();
  bool PutOne(const std::string& name, unsigned long& error);

  std::string folder_;
  std::vector<std::string> files_;    // file entries, archive order, each once
  std::vector<std::string> folders_;  // folders the installation lacked, parents first
  bool placed_ = false;               // PutInPlace has started
  unsigned asideCount_ = 0;
};

// True when `folder` (ending with a backslash) holds the journal of an interrupted update.
bool HasInterruptedUpdate(const std::string& folder);

}  // namespace install
