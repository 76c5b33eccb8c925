// Files and folders for the portable code (engine, ZIP reader, kzip): an owning file handle and
// the few folder operations they need. Paths are ANSI strings with backslashes as on Windows;
// the POSIX implementation maps backslashes to slashes and treats a leading "\" or "/" as the
// root, the way Windows treats a drive root. Implementations: win32/file.cpp, posix/file.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// An open file, closed when the object goes. Move-only.
class File {
 public:
  File() = default;
  ~File() { Close(); }
  File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading.
  static File OpenRead(const char* path);
  // Creates a file for writing, truncating an existing one. On failure *osError receives the
  // operating system's error; PathNotFound when a folder of the path is missing.
  static File Create(const char* path, int* osError = nullptr);

  bool IsOpen() const { return handle_ != kNone; }
  // Byte count read or written; -1 on an I/O error.
  int64_t Read(void* buffer, size_t count);
  int64_t Write(const void* buffer, size_t count);
  bool Seek(int64_t offset);  // from the start of the file
  int64_t Size();             // -1 when unknown
  // Sets the last-write time from an MS-DOS date (high 16 bits) and time (low 16 bits) taken as
  // local time; false, and the time left alone, when they are no calendar time.
  bool SetLastWriteTimeFromDos(uint32_t dosDateTime);
  void Close();

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;
};

// The error File::Create reports when a folder on the path does not exist (Windows' error 3).
constexpr int PathNotFound = 3;

bool DeleteFileAt(const char* path);
// Moves a file over another one, replacing it; both in the same folder.
bool ReplaceFile(const char* from, const char* to);
bool SetCurrentFolder(const char* path);
bool CreateFolder(const char* path);
bool FolderExists(const char* path);
bool FileExists(const char* path);
// Sets a file's attribute bits (Windows attributes; the POSIX side keeps only read-only).
bool SetFileAttributesAt(const char* path, uint16_t attributes);

}  // namespace platform
