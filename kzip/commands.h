// The kzip commands and what they share: the archive and folder paths made absolute for the
// engine, and readable texts for results and methods. Exit codes: 0 every entry succeeded,
// 1 not a ZIP archive (or unreadable), 2 bad command line, 3 an entry failed or the directory
// ended early on a malformed header.
#pragma once

#include <string>

#include "zip/ExtractArchive.h"

namespace kzip {

constexpr int ExitOk = 0;
constexpr int ExitNotArchive = 1;
constexpr int ExitUsage = 2;
constexpr int ExitEntryFailed = 3;

int ListCommand(const std::string& archive);
int TestCommand(const std::string& archive);
int ExtractCommand(const std::string& archive, const std::string& folder);

// An absolute, normalised path with backslashes (the form the engine takes on every platform).
std::string EnginePath(const std::string& path);
// One line on stderr: "kzip: ARCHIVE: text" / "kzip: ARCHIVE: ENTRY: result text", with the
// archive named as the user gave it and the entry's control characters escaped.
void ReportError(const std::string& archive, const std::string& text);
void ReportEntryError(const std::string& archive, const std::string& entry, int result);
std::string ResultText(int result);
std::string MethodName(unsigned method);
extern const char Zip64Text[];
extern const char CutShortText[];
// The directory walk list and test share: fills `entries` and returns ExitOk for a whole,
// consistent directory; ExitNotArchive ("not a ZIP archive" reported) when the file is no
// archive; ExitEntryFailed, reported, for a directory cut short or a ZIP64 archive.
int WalkArchive(const std::string& archive, zip::ArchiveEntryList& entries);

}  // namespace kzip
