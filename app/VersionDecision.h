// The fixed values of the update run and the version decision, free of any window code so that
// they build and are tested on every platform.
#pragma once

#include <string>

namespace update {

inline constexpr char SearchRoot[] = "C:\\";
inline constexpr char MainExecutable[] = "Korvalinth.exe";
inline constexpr char CurrentVersion[] = "2.2.3.2";
inline constexpr char MakerName[] = "Ostrevanhalder";
inline constexpr char RunTitle[] = "Korvalinth Update [Ver 2.2.3.2]";

inline constexpr char SearchingText[] = "Searching... Please wait.";
inline constexpr char TerminatedText[] = "Update terminated...";
inline constexpr char UpToDateText[] = "The current version is up to date";
inline constexpr char NothingFoundText[] =
    "This update can only be used with a pre-installed version of the Korvalinth software ";
inline constexpr char PickCaption[] = "Files Found";
inline constexpr char PickPrompt[] =
    "Multiple files were found. Please select a path for the update";

// The installation counts as current only when its version information was read, its file
// version is exactly "2.2.3.2" and its company exactly the maker's (byte by byte, no trimming,
// no case folding, no numeric comparison).
inline bool IsCurrentInstallation(bool versionRead, const std::string& fileVersion,
                                  const std::string& companyName) {
  return versionRead && fileVersion == CurrentVersion && companyName == MakerName;
}

}  // namespace update

// `path` unchanged if it ends with a backslash, else `path` followed by one. Never given "".
inline std::string WithTrailingBackslash(const std::string& path) {
  return !path.empty() && path.back() == '\\' ? path : path + '\\';
}

// True exactly for the folder entries "." and "..".
inline bool IsDotEntry(const std::string& name) { return name == "." || name == ".."; }
