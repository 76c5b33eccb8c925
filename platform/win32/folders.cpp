// Win32 implementation of the folder and path operations of platform/file.h (ANSI calls).
#include <windows.h>

#undef ReplaceFile  // <windows.h> maps the name onto ReplaceFileA

#include "platform/file.h"

namespace platform {

bool DeleteFileAt(const char* path, int* osError) {
  if (DeleteFileA(path)) return true;
  if (osError) *osError = int(GetLastError());
  return false;
}

bool ReplaceFile(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool SetCurrentFolder(const char* path) { return SetCurrentDirectoryA(path) != 0; }

bool GetCurrentFolder(char* buffer, size_t size) {
  if (size == 0 || size > 0x7FFFFFFF) return false;
  const DWORD n = GetCurrentDirectoryA(DWORD(size), buffer);
  return n > 0 && n < size;
}

bool CreateFolder(const char* path) { return CreateDirectoryA(path, nullptr) != 0; }

bool FolderExists(const char* path) {
  const DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const char* path) {
  const DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool SetFileAttributesAt(const char* path, uint16_t attributes) {
  return SetFileAttributesA(path, attributes) != 0;
}

}  // namespace platform
