// Files and folders for the portable code (engine, ZIP reader, kzip): an owning file handle and
// the few folder operations they need. Paths are UTF-8 strings with backslashes as on Windows;
// "/" is accepted as a separator as well. The Windows side converts them to UTF-16 for the wide
// (W) calls; the POSIX side hands the UTF-8 bytes to the file system.
// Implementations: win32/file.cpp, win32/folders.cpp, posix/file.cpp, posix/folders.cpp.
//
// How the POSIX side maps a path: every backslash becomes a slash; a leading "\" or "/" is the
// root of the file system, the way a drive root is on Windows; a drive prefix "X:" has no
// meaning there and is dropped, so "C:\dir\f" is "/dir/f" and "C:f" is the relative "f" (one
// file system, one root, like drive Z: under Wine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace platform {

// An open file, closed when the object goes. Move-only.
//
// Reads go through a read-ahead buffer of ReadAheadSize bytes, taken on the first small read:
// the engine asks for 2 KB at a time, and one system call per 2 KB cost about a seventh of an
// inflate's time. A Seek that lands inside the buffered bytes costs no system call, so the
// entries of an archive, which follow one another, are read from the disk once. Reads of the
// buffer's size or more go straight to the file. Files are opened either for reading or for
// writing, so a write never meets buffered bytes.
class File {
 public:
  static constexpr size_t ReadAheadSize = 64 * 1024;

  File() = default;
  ~File() { Close(); }
  File(File&& other) noexcept { *this = std::move(other); }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading.
  static File OpenRead(const char* path);
  // Creates a file for writing, truncating an existing one. On failure *osError receives the
  // operating system's error; PathNotFound when a folder of the path is missing.
  static File Create(const char* path, int* osError = nullptr);
  // Creates a file for writing only when no file of that name exists (FileAlreadyExists
  // otherwise); never touches an existing file.
  static File CreateNew(const char* path, int* osError = nullptr);
  // A sink with no file behind it: it is open, takes every write in full and keeps nothing;
  // reads give 0 bytes, Seek and the time setter do nothing.
  static File Discard();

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
  static constexpr intptr_t kDiscard = -2;
  explicit File(intptr_t handle) : handle_(handle) {}
  // The operating system's side (win32/file.cpp, posix/file.cpp): a read that loops until
  // `count` bytes or the end of the file, a seek from the start, closing the handle.
  int64_t ReadDirect(void* buffer, size_t count);
  bool SeekDirect(int64_t offset);
  void CloseDirect();
  int64_t FillReadAhead();

  intptr_t handle_ = kNone;
  std::unique_ptr<uint8_t[]> ahead_;  // ReadAheadSize bytes once a small read needed them
  int64_t aheadOffset_ = 0;           // the file offset of ahead_[0]
  uint32_t aheadPos_ = 0;             // next byte to hand out
  uint32_t aheadEnd_ = 0;             // bytes held; aheadPos_ == aheadEnd_: nothing buffered
};

// Errors File::Create / CreateNew / DeleteFileAt report (Windows' codes; the POSIX side maps
// its errno values onto these where one fits, other errors come as 10000 + errno).
constexpr int PathNotFound = 3;        // a folder of the path does not exist
constexpr int AccessDenied = 5;
constexpr int FileAlreadyExists = 80;  // CreateNew found a file of that name

bool DeleteFileAt(const char* path, int* osError = nullptr);
// Moves a file over another one, replacing it; both in the same folder. (<windows.h> defines a
// macro of this name: Windows-side code that includes both needs #undef ReplaceFile.)
bool ReplaceFile(const char* from, const char* to);
bool SetCurrentFolder(const char* path);
// The current folder as an absolute path (no trailing separator except for a root); false when
// it does not fit `size` bytes with its NUL.
bool GetCurrentFolder(char* buffer, size_t size);
bool CreateFolder(const char* path);
bool FolderExists(const char* path);
bool FileExists(const char* path);
// The path itself (not what it points to) is a symbolic link, or on Windows any reparse point
// (junctions and mount points included).
bool IsLink(const char* path);
// Sets a file's attribute bits (Windows attributes; the POSIX side keeps only read-only).
bool SetFileAttributesAt(const char* path, uint16_t attributes);
// Sets a file's Unix permission bits (mode & 0777); does nothing on Windows.
bool SetUnixMode(const char* path, unsigned mode);

}  // namespace platform
