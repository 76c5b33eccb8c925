// ZIP record layouts shared by the directory reader and the entry extraction engine: signatures,
// fixed sizes and field offsets of the local file header, the central directory file header,
// the end of central directory record and the MS-DOS executable header, and little-endian
// field readers. All offsets are from the start of the record.
#pragma once

#include <cstdint>

namespace zip {

inline uint16_t ReadLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
         (uint32_t(p[3]) << 24);
}

// "PK" followed by two record-type bytes.
inline bool HasSignature(const uint8_t* p, uint8_t a, uint8_t b) {
  return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b;
}

// Local file header: "PK",3,4, then 26 bytes; name and extra field follow.
namespace local {
constexpr uint8_t Sig1 = 3, Sig2 = 4;
constexpr int Size = 30;
constexpr int VersionNeeded = 4;
constexpr int Flags = 6;
constexpr int Method = 8;
constexpr int DateTime = 10;
constexpr int Crc = 14;
constexpr int CompressedSize = 18;
constexpr int UncompressedSize = 22;
constexpr int NameLength = 26;
constexpr int ExtraLength = 28;
}  // namespace local

// Central directory file header: "PK",1,2, then 42 bytes; name, extra field, comment follow.
namespace central {
constexpr uint8_t Sig1 = 1, Sig2 = 2;
constexpr int Size = 46;
constexpr int VersionMadeBy = 4;  // high byte: host system, 0 = MS-DOS
constexpr int VersionNeeded = 6;
constexpr int Flags = 8;
constexpr int Method = 10;
constexpr int DateTime = 12;
constexpr int Crc = 16;
constexpr int CompressedSize = 20;
constexpr int UncompressedSize = 24;
constexpr int NameLength = 28;
constexpr int ExtraLength = 30;
constexpr int CommentLength = 32;
constexpr int DiskStart = 34;
constexpr int InternalAttributes = 36;
constexpr int ExternalAttributes = 38;  // low byte: MS-DOS attributes
constexpr int LocalHeaderOffset = 42;
}  // namespace central

// End of central directory record: "PK",5,6, then 18 bytes; the archive comment follows.
namespace endrec {
constexpr uint8_t Sig1 = 5, Sig2 = 6;
constexpr int Size = 22;
constexpr int DiskNumber = 4;
constexpr int DirectoryDisk = 6;
constexpr int EntriesOnDisk = 8;
constexpr int Entries = 10;
constexpr int DirectorySize = 12;
constexpr int DirectoryOffset = 16;
}  // namespace endrec

// ZIP64 end of central directory locator, 20 bytes right before the end record: "PK",6,7.
namespace zip64locator {
constexpr uint8_t Sig1 = 6, Sig2 = 7;
constexpr int Size = 20;
}  // namespace zip64locator

// A 32-bit size or offset of this value says "look in the ZIP64 records".
constexpr uint32_t Zip64Marker32 = 0xFFFFFFFFu;

// Data descriptor after an entry's data (flag bit 3): "PK",7,8, CRC-32, compressed and
// uncompressed size.
namespace descriptor {
constexpr uint8_t Sig1 = 7, Sig2 = 8;
constexpr int Size = 16;
}  // namespace descriptor

// MS-DOS executable header fields that give the length of the image.
namespace msdos {
constexpr int BytesInLastPage = 2;
constexpr int PageCount = 4;
constexpr int PageSize = 512;
}  // namespace msdos

}  // namespace zip
