// Win32 implementation of the folder and path operations of platform/file.h: UTF-8 paths
// converted for the wide (W) calls.
#include <windows.h>

#undef ReplaceFile  // <windows.h> maps the name onto ReplaceFileW

#include "platform/file.h"
#include "platform/win32/wide.h"

namespace platform {

bool DeleteFileAt(const char* path, int* osError) {
  // The code from GetLastError is passed on unmapped.
  if (DeleteFileW(Wide(path).c_str())) return true;
  if (osError) *osError = int(GetLastError());
  return false;
}

bool ReplaceFile(const char* from, const char* to) {
  // MOVEFILE_REPLACE_EXISTING lets the move overwrite the target.
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool SetCurrentFolder(const char* path) { return SetCurrentDirectoryW(Wide(path).c_str()) != 0; }

bool GetCurrentFolder(char* buffer, size_t size) {
  if (size == 0) return false;
  // Called with no buffer, GetCurrentDirectoryW returns the length it needs including the NUL.
  // Called with a buffer, it returns the length without the NUL.
  const DWORD units = GetCurrentDirectoryW(0, nullptr);
  if (units == 0) return false;
  std::wstring folder(units, L'\0');
  const DWORD n = GetCurrentDirectoryW(units, folder.data());
  // n >= units means the folder changed between the two calls and no longer fits, so the function
  // gives up.
  if (n == 0 || n >= units) return false;
  folder.resize(n);
  const std::string text = Utf8(folder);
  // size counts UTF-8 bytes plus the NUL, not UTF-16 units.
  if (text.size() + 1 > size) return false;
  text.copy(buffer, text.size());
  buffer[text.size()] = '\0';
  return true;
}

bool CreateFolder(const char* path) { return CreateDirectoryW(Wide(path).c_str(), nullptr) != 0; }

namespace {
// Returns INVALID_FILE_ATTRIBUTES for a missing or unreadable path. The three checks below treat
// that as false.
DWORD Attributes(const char* path) { return GetFileAttributesW(Wide(path).c_str()); }
}  // namespace

bool FolderExists(const char* path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const char* path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsLink(const char* path) {
  const DWORD a = Attributes(path);
  // Junctions and mount points carry this bit as well as symbolic links.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool SetFileAttributesAt(const char* path, uint16_t attributes) {
  // The bits go to Windows unchanged.
  return SetFileAttributesW(Wide(path).c_str(), attributes) != 0;
}

// Reports success so that callers need no special case for Windows.
bool SetUnixMode(const char*, unsigned) { return true; }

}  // namespace platform
