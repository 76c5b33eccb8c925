// The ZIP directory reader: finds an archive's end record, walks its central directory one
// header at a time, and tells whether a file is a ZIP archive (plain or behind an MS-DOS stub).
//
// State lives in a caller-owned ZipDirEntry, cleared to zeros before OpenZipDirectory. A
// directory that with the end record's signature stays below 64000 bytes is read whole and the
// file closed at once; a longer one goes through a 64000-byte buffer that is refilled from the
// still-open file whenever the next header does not fit (the "large mode", BufferSize == 64000).
//
// Results: OpenZipDirectory 0 entry ready, 1 no entry (directory released), -1 not readable as
// an archive, -2 no room for a directory, -3 a ZIP64 archive (not supported); NextDirEntry
// 0 / 1 (released) / -2 not open.
//
// Besides the walk, the reader keeps what a caller needs to tell a whole, consistent directory
// from a damaged one: the end record's entry count, directory size and offset, how many
// entries and bytes the walk took, and whether an entry needs ZIP64 (DirectoryComplete).
// Never throws, except std::bad_alloc for a failed allocation and std::ios_base::failure when
// the archive's size cannot be determined.
#pragma once

#include <cstdint>

#include "platform/file.h"

namespace zip {

struct ZipDirEntry {
  uint8_t* Buffer;            // directory bytes; nullptr when closed
  uint16_t BufferSize;        // bytes the buffer holds, at most 64000 (64000 = large mode)
  uint16_t Position;          // offset in Buffer of the next central header
  uint32_t DateTime;          // MS-DOS time (low 16 bits) and date (high 16 bits)
  int32_t UncompressedSize;
  int32_t CompressedSize;
  int32_t LocalHeaderOffset;  // of the current entry, from the start of the archive
  uint32_t Crc;
  char Name[260];             // NUL-terminated, at most 259 characters, "/" turned into "\"
  uint16_t Method;
  uint16_t Attributes;        // MS-DOS attribute bits if made on MS-DOS, else 0
  uint16_t Flags;             // general purpose bit flag
  // Set when the last walk step ended because it met the end record's signature; clear when it
  // ended on anything else (a malformed or cut header, a failed refill). Lets a caller tell a
  // finished walk from one cut short, which the result 1 alone does not.
  bool ReachedEndRecord;
  // The current entry's stored name and extra field, as in the header (valid until the next
  // call), the full name length (Name may be cut), and the fields Name and Attributes leave out.
  const uint8_t* RawName;
  uint16_t RawNameLength;
  const uint8_t* Extra;
  uint16_t ExtraLength;
  uint16_t VersionMadeBy;
  uint32_t ExternalAttributes;
  // The current entry has a size or offset of 0xFFFFFFFF: its real values are in ZIP64 fields.
  bool EntryNeedsZip64;
  // From the end record: entries, directory size and offset; where the end record lies.
  uint32_t EntriesStated;
  uint32_t DirectorySize;
  uint32_t DirectoryOffset;
  int64_t EndRecordOffset;
  // Entries returned so far and the directory bytes they took.
  uint32_t EntriesRead;
  int64_t BytesWalked;
};

constexpr uint16_t LargeDirectoryBuffer = 64000;

bool ProbeArchive(const char* path);
int OpenZipDirectory(const char* path, ZipDirEntry& dir);
constexpr int Zip64Archive = -3;
int NextDirEntry(ZipDirEntry& dir);
void CloseZipDirectory(ZipDirEntry& dir);
// After the walk ended: it met the end record exactly where the directory ends (its offset plus
// its size), having read as many entries as the end record states.
bool DirectoryComplete(const ZipDirEntry& dir);

// Internal steps, public for the tests.
int ReadDirEntry(ZipDirEntry& dir);
// `head` holds the first `headCount` (0 to 10) bytes of the open file `file`.
bool ProbeSelfExtractor(uint8_t head[10], int headCount, platform::File& file);

}  // namespace zip
