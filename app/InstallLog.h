// What the install sequence writes to the run's log: each archive entry with its size and
// outcome, how each step of the update ended.
#pragma once

#include <string>

#include "app/InstallFiles.h"
#include "zip/ExtractArchive.h"

namespace runlog {

// A report for ExtractArchive that logs every entry: "Entry <name>, <size> bytes: <outcome>".
// The sizes come from the archive's directory, read here once.
zip::EntryReport EntryLogger(const std::string& archivePath);
// "<what>: done", or "<what>: failed in step <step>[, entry <name>][: Windows error N: text]".
void StepDone(const std::string& what, const install::Outcome& outcome);
// The outcome of one entry in words (a DecodeStatus, UnsafeName or FolderNotMade).
std::string EntryResultText(int result);

}  // namespace runlog
