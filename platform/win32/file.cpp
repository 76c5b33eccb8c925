// Win32 side of platform::File (the read-ahead is in ../file.cpp): a HANDLE behind the handle
// value; UTF-8 paths converted for CreateFileW.
#include "platform/file.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {

namespace {

// handle_ holds the HANDLE value as an intptr_t.
HANDLE H(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// FILE_SHARE_READ lets other readers open the file while it is being written. On failure
// GetLastError's code is passed on as it stands, and that code is what the constants in
// platform/file.h compare against.
intptr_t OpenForWrite(const char* path, DWORD disposition, int* osError) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (osError) *osError = int(GetLastError());
    return -1;
  }
  // A failed open returns -1, the value File treats as closed.
  return reinterpret_cast<intptr_t>(h);
}

}  // namespace

File File::OpenRead(const char* path) {
  // Sharing both read and write lets a file that another process holds open for writing still be
  // read. There is no osError here: a failure only leaves the File closed.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return File(h == INVALID_HANDLE_VALUE ? kNone : reinterpret_cast<intptr_t>(h));
}

File File::Create(const char* path, int* osError) {
  return File(OpenForWrite(path, CREATE_ALWAYS, osError));
}

File File::CreateNew(const char* path, int* osError) {
  return File(OpenForWrite(path, CREATE_NEW, osError));
}

File File::Discard() { return File(kDiscard); }

int64_t File::ReadDirect(void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    // Each call asks for at most 0x40000000 bytes, so the count fits the DWORD that ReadFile
    // takes. A count of 0 read ends the loop at the end of the file.
    const DWORD want = count - done > 0x40000000u ? 0x40000000u : DWORD(count - done);
    DWORD got = 0;
    if (!ReadFile(H(handle_), static_cast<char*>(buffer) + done, want, &got, nullptr)) return -1;
    if (got == 0) break;
    done += got;
  }
  return int64_t(done);
}

int64_t File::Write(const void* buffer, size_t count) {
  if (handle_ == kDiscard) return int64_t(count);
  if (handle_ == kNone) return -1;
  size_t done = 0;
  while (done < count) {
    const DWORD want = count - done > 0x40000000u ? 0x40000000u : DWORD(count - done);
    DWORD put = 0;
    if (!WriteFile(H(handle_), static_cast<const char*>(buffer) + done, want, &put, nullptr))
      return -1;
    if (put == 0) break;
    done += put;
  }
  return int64_t(done);
}

bool File::SeekDirect(int64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = offset;
  // The pointer may be placed past the end of the file. No data is read until the next read.
  return SetFilePointerEx(H(handle_), to, nullptr, FILE_BEGIN) != 0;
}

int64_t File::Size() {
  if (handle_ == kDiscard) return 0;
  LARGE_INTEGER size;
  if (handle_ == kNone || !GetFileSizeEx(H(handle_), &size)) return -1;
  return size.QuadPart;
}

bool File::SetLastWriteTimeFromDos(uint32_t dosDateTime) {
  if (handle_ == kNone || handle_ == kDiscard) return false;
  const unsigned date = dosDateTime >> 16, time = dosDateTime & 0xFFFF;
  SYSTEMTIME st = {};
  st.wYear = WORD(1980 + (date >> 9));
  st.wMonth = WORD((date >> 5) & 15);
  st.wDay = WORD(date & 31);
  st.wHour = WORD(time >> 11);
  st.wMinute = WORD((time >> 5) & 63);
  st.wSecond = WORD(2 * (time & 31));
  FILETIME local, utc;
  // SystemTimeToFileTime refuses a month, day, hour, minute or second out of range.
  if (!SystemTimeToFileTime(&st, &local)) return false;
  if (!LocalFileTimeToFileTime(&local, &utc)) return false;
  return SetFileTime(H(handle_), nullptr, nullptr, &utc) != 0;
}

void File::CloseDirect() { CloseHandle(H(handle_)); }

}  // namespace platform
