// Archives written byte by byte inside a test: local headers with their data, central headers
// and the end record, each field settable, so a test can make exactly the disagreement it is
// about (a local name that differs, an end record that counts wrong, two entries on one local
// header, a 0xFFFFFFFF size ...).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "unzip/crc32.h"

namespace zipbytes {

using Bytes = std::string;

inline void Put16(Bytes& b, uint32_t v) {
  b += char(v & 0xFF);
  b += char(v >> 8 & 0xFF);
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

inline uint32_t Crc(const Bytes& data) {
  return unzip::Crc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(data.data()),
                            data.size()) ^
         0xFFFFFFFFu;
}

constexpr uint32_t Dos2001 = ((21u << 9 | 2u << 5 | 3u) << 16) | (4u << 11 | 5u << 5 | 3u);

// The fields of one header; a local and a central header start out alike.
struct Fields {
  Bytes name;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint16_t madeBy = 20;  // high byte: host (0 MS-DOS, 3 Unix)
  uint32_t externalAttributes = 0;
  Bytes extra;
};

// Fields of a stored entry holding `data`.
inline Fields Stored(const Bytes& name, const Bytes& data) {
  Fields f;
  f.name = name;
  f.crc = Crc(data);
  f.compressedSize = f.uncompressedSize = uint32_t(data.size());
  return f;
}

inline Bytes LocalHeader(const Fields& f) {
  Bytes b = "PK\x03\x04";
  Put16(b, 20);
  Put16(b, f.flags);
  Put16(b, f.method);
  Put32(b, Dos2001);
  Put32(b, f.crc);
  Put32(b, f.compressedSize);
  Put32(b, f.uncompressedSize);
  Put16(b, uint32_t(f.name.size()));
  Put16(b, 0);
  return b + f.name;
}

inline Bytes CentralHeader(const Fields& f, uint32_t offset) {
  Bytes b = "PK\x01\x02";
  Put16(b, f.madeBy);
  Put16(b, 20);
  Put16(b, f.flags);
  Put16(b, f.method);
  Put32(b, Dos2001);
  Put32(b, f.crc);
  Put32(b, f.compressedSize);
  Put32(b, f.uncompressedSize);
  Put16(b, uint32_t(f.name.size()));
  Put16(b, uint32_t(f.extra.size()));
  Put16(b, 0);  // comment
  Put16(b, 0);  // disk
  Put16(b, 0);  // internal attributes
  Put32(b, f.externalAttributes);
  Put32(b, offset);
  return b + f.name + f.extra;
}

inline Bytes EndRecord(uint32_t entries, uint32_t directorySize, uint32_t directoryOffset) {
  Bytes b = "PK\x05\x06";
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, entries);
  Put16(b, entries);
  Put32(b, directorySize);
  Put32(b, directoryOffset);
  Put16(b, 0);
  return b;
}

// An archive in the making: Add() appends a local header and data and remembers the central
// header; Finish() writes the directory and an end record that tells the truth unless told
// otherwise.
class Archive {
 public:
  // Local header from `local`, central header from `central` (the same fields by default).
  uint32_t Add(const Fields& local, const Bytes& data, const Fields* central = nullptr) {
    const uint32_t offset = uint32_t(body_.size());
    body_ += LocalHeader(local) + data;
    AddCentral(central ? *central : local, offset);
    return offset;
  }
  void AddCentral(const Fields& f, uint32_t offset) {
    directory_ += CentralHeader(f, offset);
    ++count_;
  }
  void AppendRaw(const Bytes& bytes) { body_ += bytes; }
  uint32_t Size() const { return uint32_t(body_.size()); }

  struct End {
    int64_t entries = -1;  // -1: the true values
    int64_t size = -1;
    int64_t offset = -1;
  };
  // `beforeEnd` goes between the directory and the end record (a ZIP64 locator, say).
  Bytes Finish(const End& end, const Bytes& beforeEnd = Bytes()) const {
    return body_ + directory_ + beforeEnd +
           EndRecord(uint32_t(end.entries < 0 ? count_ : end.entries),
                     uint32_t(end.size < 0 ? directory_.size() : end.size),
                     uint32_t(end.offset < 0 ? body_.size() : end.offset));
  }
  Bytes Finish() const { return Finish(End()); }

 private:
  Bytes body_, directory_;
  uint32_t count_ = 0;
};

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace zipbytes
