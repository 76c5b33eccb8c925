// The updater's command line: splitting it into arguments, reading the switches (/SILENT,
// /VERYSILENT, /DIR=, /LOG=, /? and /HELP) into RunOptions, the exit codes, and the help text.
// Pure text work on UTF-8 strings, free of any window code, so it builds and is tested on every
// platform; the program hands it GetCommandLineW's text converted to UTF-8.
//
// Splitting: blanks and tabs separate arguments; a double quote starts or ends a quoted part
// (blanks inside it belong to the argument), and two double quotes inside a quoted part stand
// for one. Backslashes are taken as they are: Windows paths never hold a double quote, so
// /DIR="C:\Program Files\Korvalinth\" means that folder (the C runtime's rules would read the
// final \" as a quote character and run on into the next argument). The program's own name,
// the first argument, ends at its closing quote or at the first blank.
#pragma once

#include <string>
#include <vector>

namespace update {

// Exit codes of the silent modes.
enum ExitCode : int {
  ExitUpdated = 0,         // every file of the archive is in place
  ExitUpdateFailed = 1,    // the update failed; the installation is as it was before
  ExitBadCommandLine = 2,  // unknown switch, /DIR without a folder, ...
  ExitNotFound = 3,        // no installation found, or /DIR holds no Korvalinth.exe
  ExitSeveralFound = 4,    // several installations and no /DIR
  ExitAlreadyCurrent = 5,  // the installation is current: nothing to do
  ExitAlreadyRunning = 6,  // another instance of the updater runs
};

enum class RunMode { Interactive, Silent, VerySilent };

struct RunOptions {
  RunMode Mode = RunMode::Interactive;
  bool Help = false;
  std::string Folder;   // /DIR: the installation folder as given; empty: search
  std::string LogFile;  // /LOG: the log file as given; empty: the default place
  std::string Error;    // why the command line is bad; empty when it is good

  // No question, no message box (/SILENT and /VERYSILENT).
  bool Quiet() const { return Mode != RunMode::Interactive; }
};

inline constexpr char HelpText[] =
    "KorvalinthUpdate [/SILENT | /VERYSILENT] [/DIR=\"folder\"] [/LOG=\"file\"] [/?]\n"
    "\n"
    "/SILENT\tshow the progress window only: no question, no message box, the application is "
    "not started at the end\n"
    "/VERYSILENT\tas /SILENT, and no window at all\n"
    "/DIR=\"folder\"\tupdate the installation in that folder (no search)\n"
    "/LOG=\"file\"\twrite the log there (default: KorvalinthUpdate.log in the temporary folder)\n"
    "/? or /HELP\tthis text\n"
    "\n"
    "Exit codes of /SILENT and /VERYSILENT:\n"
    "0\tupdated\n"
    "1\tthe update failed; the installation is as it was before\n"
    "2\tbad command line\n"
    "3\tno installation found (or /DIR holds no Korvalinth.exe)\n"
    "4\tseveral installations found and no /DIR given\n"
    "5\talready current: nothing to do\n"
    "6\tanother instance of the updater is running";

// Splits a whole command line (the program's name first) into its arguments.
inline std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> arguments;
  size_t i = 0;
  const size_t n = line.size();
  auto blank = [&](size_t at) { return line[at] == ' ' || line[at] == '\t'; };
  // The program's name: quoted up to the next quote, else up to the first blank.
  if (i < n && line[i] == '"') {
    size_t close = line.find('"', i + 1);
    if (close == std::string::npos) close = n;
    arguments.push_back(line.substr(i + 1, close - i - 1));
    i = close < n ? close + 1 : n;
  } else {
    size_t end = i;
    while (end < n && !blank(end)) ++end;
    arguments.push_back(line.substr(i, end - i));
    i = end;
  }
  while (true) {
    while (i < n && blank(i)) ++i;
    if (i >= n) break;
    std::string argument;
    bool quoted = false;
    for (; i < n && (quoted || !blank(i)); ++i) {
      if (line[i] != '"') {
        argument += line[i];
      } else if (quoted && i + 1 < n && line[i + 1] == '"') {
        argument += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

// Upper case of the ASCII letters a to z only.
inline std::string AsciiUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Reads the switches of `arguments` (the program's name first, as SplitCommandLine gives them).
// Every argument is read, so that Mode is known even when the line is bad; Error names the first
// fault. /SILENT and /VERYSILENT together mean /VERYSILENT.
inline RunOptions ParseArguments(const std::vector<std::string>& arguments) {
  RunOptions options;
  bool silent = false, verySilent = false, folderGiven = false, logGiven = false;
  auto fault = [&](const std::string& text) {
    if (options.Error.empty()) options.Error = text;
  };
  for (size_t k = 1; k < arguments.size(); ++k) {
    const std::string& argument = arguments[k];
    const size_t equals = argument.find('=');
    const std::string name = AsciiUpper(argument.substr(0, equals));
    const bool hasValue = equals != std::string::npos;
    const std::string value = hasValue ? argument.substr(equals + 1) : std::string();
    if (name == "/SILENT" && !hasValue) {
      silent = true;
    } else if (name == "/VERYSILENT" && !hasValue) {
      verySilent = true;
    } else if ((name == "/?" || name == "/HELP") && !hasValue) {
      options.Help = true;
    } else if (name == "/DIR") {
      if (value.empty()) fault("/DIR needs a folder: /DIR=\"folder\"");
      else if (folderGiven) fault("/DIR is given twice");
      folderGiven = true;
      options.Folder = value;
    } else if (name == "/LOG") {
      if (hasValue && value.empty()) fault("/LOG= needs a file: /LOG=\"file\"");
      else if (logGiven) fault("/LOG is given twice");
      logGiven = true;
      options.LogFile = value;
    } else if (!argument.empty() && argument[0] == '/') {
      fault("Unknown switch: " + argument);
    } else {
      fault("Unexpected argument: " + argument);
    }
  }
  options.Mode = verySilent ? RunMode::VerySilent : silent ? RunMode::Silent : RunMode::Interactive;
  return options;
}

inline RunOptions ParseCommandLine(const std::string& line) {
  return ParseArguments(SplitCommandLine(line));
}

}  // namespace update
