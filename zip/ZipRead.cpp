// The ZIP directory reader: end record search, directory buffer (whole or refilled), header
// walk, and the archive / self-extractor probes.
//
// Bytes that were not read are never looked at:
//  - a directory offset beyond the end record (L below 4) gives -1, as does a directory read
//    that returns fewer bytes than asked;
//  - in the large mode the count of valid bytes in the buffer is tracked (next to the kept-open
//    file, behind the buffer), so after the last refill the stale tail is never parsed;
//  - the self-extractor probe needs the 6 header bytes holding both page fields, and looks at
//    positions 1 to 4 after the image only when 5 bytes came.
// ProbeArchive answers false for a path longer than its 259-character buffer.
#include "zip/ZipRead.h"

#include <cstring>
#include <ios>
#include <new>
#include <string>
#include <utility>

#include "zip/packdefs.h"

namespace zip {
namespace {

constexpr int SearchWindow = 4096;

// Kept behind the buffer's spare byte in the large mode.
struct LargeTail {
  platform::File File;
  uint16_t Valid;  // bytes of Buffer that hold directory data read from the file
};

constexpr size_t TailOffset() {
  return (size_t(LargeDirectoryBuffer) + 1 + alignof(LargeTail) - 1) / alignof(LargeTail) *
         alignof(LargeTail);
}

bool IsLarge(const ZipDirEntry& dir) { return dir.BufferSize == LargeDirectoryBuffer; }

LargeTail& Tail(ZipDirEntry& dir) {
  return *std::launder(reinterpret_cast<LargeTail*>(dir.Buffer + TailOffset()));
}

uint32_t ValidBytes(ZipDirEntry& dir) { return IsLarge(dir) ? Tail(dir).Valid : dir.BufferSize; }

// Whole size of the central header at p (which has at least the 46-byte fixed part).
uint32_t HeaderSize(const uint8_t* p) {
  return uint32_t(central::Size) + ReadLe16(p + central::NameLength) +
         ReadLe16(p + central::ExtraLength) + ReadLe16(p + central::CommentLength);
}

// Large mode: keeps the unread bytes, moves them to the front and fills the rest from the file.
bool Refill(ZipDirEntry& dir) {
  LargeTail& tail = Tail(dir);
  uint32_t keep = tail.Valid - dir.Position;
  std::memmove(dir.Buffer, dir.Buffer + dir.Position, keep);
  int64_t got = tail.File.Read(dir.Buffer + keep, dir.BufferSize - keep);
  if (got < 0) return false;
  tail.Valid = uint16_t(keep + got);
  dir.Position = 0;
  return true;
}

void FillEntry(ZipDirEntry& dir, const uint8_t* h) {
  dir.UncompressedSize = int32_t(ReadLe32(h + central::UncompressedSize));
  dir.CompressedSize = int32_t(ReadLe32(h + central::CompressedSize));
  dir.DateTime = ReadLe32(h + central::DateTime);
  dir.Crc = ReadLe32(h + central::Crc);
  dir.Flags = ReadLe16(h + central::Flags);
  dir.LocalHeaderOffset = int32_t(ReadLe32(h + central::LocalHeaderOffset));
  dir.Method = ReadLe16(h + central::Method);
  bool madeOnMsDos = h[central::VersionMadeBy + 1] == 0;
  dir.Attributes = madeOnMsDos ? h[central::ExternalAttributes] : 0;
  dir.VersionMadeBy = ReadLe16(h + central::VersionMadeBy);
  dir.ExternalAttributes = ReadLe32(h + central::ExternalAttributes);
  dir.EntryNeedsZip64 = ReadLe32(h + central::CompressedSize) == Zip64Marker32 ||
                        ReadLe32(h + central::UncompressedSize) == Zip64Marker32 ||
                        ReadLe32(h + central::LocalHeaderOffset) == Zip64Marker32;
  dir.RawName = h + central::Size;
  dir.RawNameLength = ReadLe16(h + central::NameLength);
  dir.Extra = dir.RawName + dir.RawNameLength;
  dir.ExtraLength = ReadLe16(h + central::ExtraLength);

  size_t length = ReadLe16(h + central::NameLength);
  if (length > sizeof(dir.Name) - 1) length = sizeof(dir.Name) - 1;
  std::memcpy(dir.Name, h + central::Size, length);
  dir.Name[length] = '\0';
  for (char* c = dir.Name; *c; ++c)
    if (*c == '/') *c = '\\';
}

// What the end record (and a ZIP64 locator right before it) says. A count of 0xFFFF without a
// locator is taken as it stands (an archive of exactly 65535 entries).
struct EndRecord {
  int64_t Offset = 0;
  uint32_t DirectoryOffset = 0;
  uint32_t DirectorySize = 0;
  uint32_t Entries = 0;
  bool Zip64 = false;
};

void ReadEndRecord(const uint8_t* window, int64_t start, int64_t p, EndRecord& record) {
  const uint8_t* r = window + p;
  record.Offset = start + p;
  record.DirectoryOffset = ReadLe32(r + endrec::DirectoryOffset);
  record.DirectorySize = ReadLe32(r + endrec::DirectorySize);
  record.Entries = ReadLe16(r + endrec::Entries);
  record.Zip64 = record.DirectoryOffset == Zip64Marker32 ||
                 record.DirectorySize == Zip64Marker32 ||
                 (p >= zip64locator::Size &&
                  HasSignature(r - zip64locator::Size, zip64locator::Sig1, zip64locator::Sig2));
}

// Finds the end record searching backwards from the end of the file in windows of 4096 bytes
// that move by 4074, so a record across a window edge is still seen whole. Returns what it
// holds, or false.
bool FindEndRecord(platform::File& file, int64_t size, EndRecord& record) {
  int64_t length = size > SearchWindow ? SearchWindow : size;
  int64_t start = size - length;
  uint8_t* window = new uint8_t[size_t(length) + 1];
  bool found = false;
  for (;;) {
    if (!file.Seek(start) || file.Read(window, size_t(length)) != length) break;
    for (int64_t p = length - endrec::Size; p >= 0; --p) {
      if (HasSignature(window + p, endrec::Sig1, endrec::Sig2)) {
        ReadEndRecord(window, start, p, record);
        found = true;
        break;
      }
    }
    if (found || start == 0) break;
    start -= length - endrec::Size;
    if (start < 0) start = 0;
  }
  delete[] window;
  return found;
}

}  // namespace

bool ProbeSelfExtractor(uint8_t head[10], int headCount, platform::File& file) {
  if (headCount < msdos::PageCount + 2) return false;
  int32_t pages = ReadLe16(head + msdos::PageCount);
  int32_t lastPage = ReadLe16(head + msdos::BytesInLastPage);
  int32_t offset = (pages - 1) * msdos::PageSize + lastPage;
  if (lastPage == 0) offset += msdos::PageSize;
  if (offset <= 0 || !file.Seek(offset)) return false;
  int64_t got = file.Read(head, 10);
  if (got < 4) return false;
  if (HasSignature(head, local::Sig1, local::Sig2)) return true;
  return got >= 5 && HasSignature(head + 1, local::Sig1, local::Sig2);
}

bool ProbeArchive(const char* path) {
  if (std::strchr(path, '.') == nullptr) return false;
  char copy[260];
  size_t length = std::strlen(path);
  if (length > sizeof(copy) - 1) return false;  // would not fit the path buffer
  std::memcpy(copy, path, length + 1);
  if (length > 0 && copy[length - 1] == '\\') copy[length - 1] = '\0';
  if (platform::SetCurrentFolder(copy)) return false;  // a folder; it stays current

  platform::File file = platform::File::OpenRead(copy);
  if (!file.IsOpen()) return false;
  uint8_t head[10];
  int64_t got = file.Read(head, sizeof(head));
  if (got < 0) return false;
  if (got == 10 && HasSignature(head, local::Sig1, local::Sig2)) return true;
  if (got > 2 && head[0] == 'M' && head[1] == 'Z') return ProbeSelfExtractor(head, int(got), file);
  return false;
}

int OpenZipDirectory(const char* path, ZipDirEntry& dir) {
  platform::File file = platform::File::OpenRead(path);
  if (!file.IsOpen()) return -1;
  int64_t size = file.Size();
  if (size < 0) throw std::ios_base::failure(std::string("cannot take the size of ") + path);
  if (size == 0) return -1;

  EndRecord record;
  if (!FindEndRecord(file, size, record)) return -1;
  dir.Position = 0;
  dir.Buffer = nullptr;
  dir.EntriesStated = record.Entries;
  dir.DirectorySize = record.DirectorySize;
  dir.DirectoryOffset = record.DirectoryOffset;
  dir.EndRecordOffset = record.Offset;
  dir.EntriesRead = 0;
  dir.BytesWalked = 0;
  if (record.Zip64) return Zip64Archive;
  const int64_t recordOffset = record.Offset;
  const uint32_t directoryOffset = record.DirectoryOffset;
  if (recordOffset < central::Size) return -2;

  int64_t wanted = recordOffset - int64_t(directoryOffset) + 4;
  if (wanted < 4) return -1;  // the directory would start past the end record
  bool large = wanted >= LargeDirectoryBuffer;
  uint16_t bufferSize = large ? LargeDirectoryBuffer : uint16_t(wanted);

  size_t allocation = large ? TailOffset() + sizeof(LargeTail) : size_t(bufferSize) + 1;
  uint8_t* buffer = new uint8_t[allocation];
  if (!file.Seek(directoryOffset) || file.Read(buffer, bufferSize) != bufferSize) {
    delete[] buffer;
    return -1;
  }
  dir.Buffer = buffer;
  dir.BufferSize = bufferSize;
  if (large) {
    new (buffer + TailOffset()) LargeTail{std::move(file), bufferSize};
  } else {
    file.Close();
  }

  int result = ReadDirEntry(dir);
  if (result != 0) CloseZipDirectory(dir);
  return result;
}

int ReadDirEntry(ZipDirEntry& dir) {
  dir.ReachedEndRecord = false;
  uint32_t end = ValidBytes(dir);
  if (IsLarge(dir)) {
    uint32_t left = end - dir.Position;
    const uint8_t* h = dir.Buffer + dir.Position;
    bool fits = left >= uint32_t(central::Size) && HeaderSize(h) <= left;
    if (!fits) {
      if (!Refill(dir)) return 1;
      end = ValidBytes(dir);
    }
  }

  const uint8_t* h = dir.Buffer + dir.Position;
  uint32_t left = end - dir.Position;
  if (left >= 4 && HasSignature(h, endrec::Sig1, endrec::Sig2)) {
    dir.ReachedEndRecord = true;
    return 1;
  }
  if (left < uint32_t(central::Size)) return 1;
  uint32_t size = HeaderSize(h);
  if (size > left) return 1;
  if (!HasSignature(h, central::Sig1, central::Sig2)) return 1;

  FillEntry(dir, h);
  dir.Position = uint16_t(dir.Position + size);
  ++dir.EntriesRead;
  dir.BytesWalked += size;
  return 0;
}

bool DirectoryComplete(const ZipDirEntry& dir) {
  return dir.ReachedEndRecord && dir.EntriesRead == dir.EntriesStated &&
         dir.BytesWalked == int64_t(dir.DirectorySize) &&
         int64_t(dir.DirectoryOffset) + dir.DirectorySize == dir.EndRecordOffset;
}

int NextDirEntry(ZipDirEntry& dir) {
  if (dir.Buffer == nullptr) return -2;
  int result = ReadDirEntry(dir);
  if (result != 0) CloseZipDirectory(dir);
  return result;
}

void CloseZipDirectory(ZipDirEntry& dir) {
  if (dir.Buffer == nullptr) return;
  if (IsLarge(dir)) Tail(dir).~LargeTail();  // closes the file
  delete[] dir.Buffer;
  dir.Buffer = nullptr;
}

}  // namespace zip
