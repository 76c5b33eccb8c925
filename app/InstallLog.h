// What the install sequence writes to the run's log: each archive entry with its size and
// outcome, and the extraction's sum.
#pragma once

#include <string>

#include "zip/ExtractArchive.h"

namespace runlog {

// A report for ExtractArchive that logs every entry: "Entry <name>, <size> bytes: <outcome>".
// The sizes come from the archive's directory, read here once.
zip::EntryReport EntryLogger(const std::string& archivePath);
// "Extraction: N entries written, N failed" and what else went wrong with the archive.
void Extraction(const zip::ExtractOutcome& outcome);
// The outcome of one entry in words (a DecodeStatus, UnsafeName or FolderNotMade).
std::string EntryResultText(int result);

}  // namespace runlog
