// POSIX implementation of the folder and path operations of platform/file.h.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/posix/path.h"

namespace platform {

bool DeleteFileAt(const char* path, int* osError) {
  const std::string native = posix::NativePath(path);
  struct stat st;
  // lstat does not follow a link, so a symbolic link to a folder is unlinked itself. Only a real
  // folder is refused, reported as AccessDenied.
  if (lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (osError) *osError = AccessDenied;
    return false;
  }
  if (::unlink(native.c_str()) == 0) return true;
  if (osError) *osError = errno == ENOENT || errno == ENOTDIR ? 2 : 10000 + errno;
  return false;
}

bool ReplaceFile(const char* from, const char* to) {
  const std::string target = posix::NativePath(to);
  struct stat st;
  // stat follows links, so a link to a folder also blocks the rename. rename replaces an existing
  // file in one step.
  if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
  return ::rename(posix::NativePath(from).c_str(), target.c_str()) == 0;
}

bool SetCurrentFolder(const char* path) {
  const std::string native = posix::NativePath(path);
  // "C:" maps to "" once its drive prefix is dropped, and is refused here instead of being passed
  // to chdir.
  return !native.empty() && ::chdir(native.c_str()) == 0;
}

bool GetCurrentFolder(char* buffer, size_t size) {
  return size > 0 && ::getcwd(buffer, size) != nullptr;
}

bool CreateFolder(const char* path) {
  const std::string native = posix::NativePath(path);
  // An existing folder makes mkdir fail. The 0777 mode is narrowed by the umask.
  return !native.empty() && ::mkdir(native.c_str(), 0777) == 0;
}

bool FolderExists(const char* path) {
  struct stat st;
  return stat(posix::NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const char* path) {
  struct stat st;
  return stat(posix::NativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsLink(const char* path) {
  struct stat st;
  return lstat(posix::NativePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool SetUnixMode(const char* path, unsigned mode) {
  // Masking with 0777 drops the setuid, setgid and sticky bits.
  return ::chmod(posix::NativePath(path).c_str(), mode_t(mode & 0777)) == 0;
}

bool SetFileAttributesAt(const char* path, uint16_t attributes) {
  const std::string native = posix::NativePath(path);
  struct stat st;
  if (stat(native.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  // Bit 0x01 is read-only. Setting it removes every write bit; clearing it gives back write
  // permission to the owner only.
  if (attributes & 0x01)
    mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  return ::chmod(native.c_str(), mode) == 0;
}

}  // namespace platform
