// The log of a run: a plain-text UTF-8 file, by default KorvalinthUpdate.log in the user's
// temporary folder. It starts with a header (date, the updater's version, its command line) and
// then takes one time-stamped line per step. A new log keeps the one before as "<file>.1".
//
// Writing never stops the update: when the file cannot be made, the run goes on without a log.
// Every line reaches the file at once, so a run that is cut off still leaves what it did.
#pragma once

#include <string>

namespace runlog {

// "<temporary folder>\KorvalinthUpdate.log".
std::string DefaultPath();

// Starts the log at `path` (a full path, UTF-8): an existing file of that name becomes
// "<path>.1", then a new file is made and the header written. Returns false, and
// logs nothing from then on, when the file cannot be made.
bool Open(const std::string& path, const std::string& commandLine);
// The full path of the open log ("" when there is none).
const std::string& Path();

// One line: local time "hh:mm:ss.mmm", a blank, the text (line breaks in it become blanks).
void Line(const std::string& text);
// A failed system call: "<what>: Windows error <code>: <the system's text for it>".
void Failure(const std::string& what, unsigned long errorCode);

void Close();

}  // namespace runlog
