// The run's log file (see RunLog.h): rotation, header, time-stamped lines.
//
// The name is never written through: an existing file is renamed to "<file>.1" (a link is
// renamed as the link, never followed), and the new log is then made with CREATE_NEW, so a link
// or file put at that name by someone else in the meantime makes the open fail instead of being
// written to. A folder at that name is left alone.
#include "app/RunLog.h"

#include <windows.h>

#include <cstdio>

#include "app/VersionDecision.h"
#include "forms/Exceptions.h"
#include "forms/Handles.h"
#include "platform/win32/wide.h"
#include "verinfo/VerInfo.h"

namespace runlog {
namespace {

constexpr char LogName[] = "KorvalinthUpdate.log";

struct FileTraits {
  using Type = HANDLE;
  static HANDLE None() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { CloseHandle(h); }
};

forms::UniqueHandle<FileTraits>& File() {
  static forms::UniqueHandle<FileTraits> file;
  return file;
}

std::string& OpenPath() {
  static std::string path;
  return path;
}

void Write(const std::string& text) {
  if (!File().Valid()) return;
  DWORD written = 0;
  WriteFile(File().Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::string Clock(const SYSTEMTIME& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", t.wHour, t.wMinute, t.wSecond,
                t.wMilliseconds);
  return text;
}

std::string Date(const SYSTEMTIME& t) {
  return std::to_string(t.wYear) + "-" + TwoDigits(t.wMonth) + "-" + TwoDigits(t.wDay) + " " +
         TwoDigits(t.wHour) + ":" + TwoDigits(t.wMinute) + ":" + TwoDigits(t.wSecond);
}

// The file version of this program's own version resource.
std::string UpdaterVersion() {
  wchar_t path[MAX_PATH] = L"";
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  try {
    return TVerInfoRes(platform::Utf8(std::wstring_view(path, length < MAX_PATH ? length : 0)))
        .FileVersion();
  } catch (const forms::Exception&) {
    return update::CurrentVersion;
  }
}

bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

HANDLE CreateNew(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Keeps an existing log as ".1" and makes the new one; INVALID_HANDLE_VALUE when it cannot.
HANDLE StartFile(const std::wstring& path) {
  if (IsFolder(path)) return INVALID_HANDLE_VALUE;
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
    MoveFileExW(path.c_str(), (path + L".1").c_str(), MOVEFILE_REPLACE_EXISTING);
  HANDLE file = CreateNew(path);
  // The old log could not be kept (".1" in use, say): it goes, but only by its name.
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS && DeleteFileW(path.c_str()))
    file = CreateNew(path);
  return file;
}

}  // namespace

std::string DefaultPath() {
  wchar_t temp[MAX_PATH + 1] = L"";
  DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  std::string folder = length > 0 && length <= MAX_PATH ? platform::Utf8(std::wstring_view(temp, length)) : "";
  return (folder.empty() ? std::string() : WithTrailingBackslash(folder)) + LogName;
}

bool Open(const std::string& path, const std::string& commandLine) {
  Close();
  File().Reset(StartFile(platform::Wide(path)));
  if (!File().Valid()) return false;
  OpenPath() = path;
  SYSTEMTIME now;
  GetLocalTime(&now);
  Write("Korvalinth Update log\r\nDate: " + Date(now) + "\r\nUpdater version: " + UpdaterVersion() +
        "\r\nCommand line: " + commandLine + "\r\n");
  return true;
}

const std::string& Path() { return OpenPath(); }

void Line(const std::string& text) {
  if (!File().Valid()) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::string line = Clock(now) + " " + text;
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  Write(line + "\r\n");
}

void Failure(const std::string& what, unsigned long errorCode) {
  Line(what + ": Windows error " + std::to_string(errorCode) + ": " + forms::SystemErrorText(errorCode));
}

void Close() {
  File().Reset();
  OpenPath().clear();
}

}  // namespace runlog
