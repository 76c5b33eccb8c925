// POSIX side of platform::File (the read-ahead is in ../file.cpp): a file descriptor behind the
// handle, paths mapped by NativePath (backslashes to slashes, drive prefix dropped).
#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/path.h"

namespace platform {

namespace {

// Maps an errno onto the Windows codes of platform/file.h. EEXIST, for example, becomes
// FileAlreadyExists. An errno n outside these cases becomes 10000 + n, which SystemErrorText turns
// back into strerror(n).
int ErrorCode(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return AccessDenied;
    case EEXIST:
      return FileAlreadyExists;
    default:
      return 10000 + err;
  }
}

// extraFlags is O_TRUNC for Create and O_EXCL for CreateNew. The 0666 mode is still narrowed by
// the process umask. An open cut short by a signal (EINTR) is retried rather than reported.
int OpenForWrite(const char* path, int extraFlags, int* osError) {
  const std::string native = posix::NativePath(path);
  int fd = -1;
  do {
    fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | extraFlags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && osError) *osError = ErrorCode(errno);
  return fd;
}

// Gregorian rule: 2000 is a leap year, 2100 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1..12. The range test in SetLastWriteTimeFromDos runs before this call, so the
// index never leaves the table.
int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

File File::OpenRead(const char* path) {
  const std::string native = posix::NativePath(path);
  int fd = -1;
  do {
    fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // open() succeeds on a directory when it is opened read-only, so fstat turns that case into a
  // closed File as well.
  if (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(fd);
      fd = -1;
    }
  }
  return File(fd < 0 ? kNone : intptr_t(fd));
}

File File::Create(const char* path, int* osError) {
  const int fd = OpenForWrite(path, O_TRUNC, osError);
  return File(fd < 0 ? kNone : intptr_t(fd));
}

File File::CreateNew(const char* path, int* osError) {
  const int fd = OpenForWrite(path, O_EXCL, osError);
  return File(fd < 0 ? kNone : intptr_t(fd));
}

File File::Discard() { return File(kDiscard); }

// Returns fewer than count bytes only at the end of the file.
int64_t File::ReadDirect(void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(int(handle_), static_cast<char*>(buffer) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  return int64_t(done);
}

int64_t File::Write(const void* buffer, size_t count) {
  if (handle_ == kDiscard) return int64_t(count);
  if (handle_ == kNone) return -1;
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(int(handle_), static_cast<const char*>(buffer) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // A write that takes nothing ends the loop, and the short count goes back to the caller.
    if (n == 0) break;
    done += size_t(n);
  }
  return int64_t(done);
}

bool File::SeekDirect(int64_t offset) {
  // lseek returns the new offset, so any other value counts as a failure.
  return ::lseek(int(handle_), off_t(offset), SEEK_SET) == off_t(offset);
}

int64_t File::Size() {
  if (handle_ == kDiscard) return 0;
  struct stat st;
  if (handle_ == kNone || fstat(int(handle_), &st) != 0) return -1;
  return int64_t(st.st_size);
}

bool File::SetLastWriteTimeFromDos(uint32_t dosDateTime) {
  if (handle_ == kNone || handle_ == kDiscard) return false;
  // Date bits are year-1980:7, month:4, day:5. Time bits are hour:5, minute:6, two-second units:5.
  // For example, a time field of 0x6000 gives hour 12, minute 0, second 0.
  const unsigned date = dosDateTime >> 16, time = dosDateTime & 0xFFFF;
  const int year = 1980 + int(date >> 9), month = int((date >> 5) & 15), day = int(date & 31);
  const int hour = int(time >> 11), minute = int((time >> 5) & 63), second = 2 * int(time & 31);
  // The year always lands in 1980..2107, so it needs no test. The second can reach 62 (31 units of
  // 2 s), so it is checked like the rest.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59)
    return false;
  struct tm local = {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;  // the zone's rule for that date decides
  const time_t utc = mktime(&local);
  if (utc == time_t(-1)) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  // With UTIME_OMIT, tv_sec is ignored.
  times[0].tv_nsec = UTIME_OMIT;  // last access stays
  times[1].tv_sec = utc;
  times[1].tv_nsec = 0;
  return futimens(int(handle_), times) == 0;
}

void File::CloseDirect() { ::close(int(handle_)); }

}  // namespace platform
