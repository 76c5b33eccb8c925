// The part of platform::File both systems share: the read-ahead buffer in front of the
// operating system's reads and seeks, and moving and closing the object.
#include "platform/file.h"

#include <algorithm>
#include <cstring>

namespace platform {

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = kNone;
    ahead_ = std::move(other.ahead_);
    aheadOffset_ = other.aheadOffset_;
    aheadPos_ = other.aheadPos_;
    aheadEnd_ = other.aheadEnd_;
    other.aheadPos_ = other.aheadEnd_ = 0;
  }
  return *this;
}

void File::Close() {
  if (handle_ != kNone && handle_ != kDiscard) CloseDirect();
  handle_ = kNone;
  ahead_.reset();
  aheadPos_ = aheadEnd_ = 0;
}

// Loads the next ReadAheadSize bytes of the file into ahead_, which holds nothing unread.
// The byte count loaded (0 at the end of the file), or -1 on an I/O error.
int64_t File::FillReadAhead() {
  if (!ahead_) ahead_.reset(new uint8_t[ReadAheadSize]);
  aheadOffset_ += aheadEnd_;
  aheadPos_ = aheadEnd_ = 0;
  const int64_t got = ReadDirect(ahead_.get(), ReadAheadSize);
  if (got > 0) aheadEnd_ = uint32_t(got);
  return got;
}

int64_t File::Read(void* buffer, size_t count) {
  if (handle_ == kDiscard) return 0;
  if (handle_ == kNone) return -1;
  uint8_t* to = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    if (aheadPos_ == aheadEnd_) {
      if (count - done >= ReadAheadSize) {  // large: straight into the caller's buffer
        const int64_t got = ReadDirect(to + done, count - done);
        if (got < 0) return -1;
        aheadOffset_ += aheadEnd_ + got;
        aheadPos_ = aheadEnd_ = 0;
        return int64_t(done) + got;
      }
      const int64_t got = FillReadAhead();
      if (got < 0) return -1;
      if (got == 0) break;
    }
    const size_t take = std::min<size_t>(count - done, aheadEnd_ - aheadPos_);
    std::memcpy(to + done, ahead_.get() + aheadPos_, take);
    aheadPos_ += uint32_t(take);
    done += take;
  }
  return int64_t(done);
}

bool File::Seek(int64_t offset) {
  if (handle_ == kDiscard) return true;
  if (handle_ == kNone || offset < 0) return false;
  if (aheadEnd_ > 0 && offset >= aheadOffset_ && offset - aheadOffset_ <= aheadEnd_) {
    aheadPos_ = uint32_t(offset - aheadOffset_);  // inside what is buffered: no system call
    return true;
  }
  aheadPos_ = aheadEnd_ = 0;
  if (!SeekDirect(offset)) return false;
  aheadOffset_ = offset;
  return true;
}

}  // namespace platform
