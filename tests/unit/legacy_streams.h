// Helpers of the unshrink and unreduce tests: a CRC-32 of their own, a writer of LSB-first bit
// streams, one-entry archives written around hand-made streams, and extraction of an entry
// into a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "entry_table.h"
#include "test_files.h"
#include "test_paths.h"
#include "unzip/extract_entry.h"
#include "unzip/raw_stream.h"

namespace legacy {

using Bytes = std::vector<uint8_t>;

inline uint32_t Crc32(const Bytes& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

using testfiles::ReadBytes;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Collects values of 1 to 16 bits, least significant bit first, as the engine reads them.
class BitWriter {
 public:
  void Put(unsigned value, unsigned bits) { fields_.push_back({value, bits}); }
  void Append(const BitWriter& other) {
    fields_.insert(fields_.end(), other.fields_.begin(), other.fields_.end());
  }
  Bytes Finish() const {
    Bytes out;
    uint64_t acc = 0;
    unsigned count = 0;
    for (const auto& f : fields_) {
      acc |= uint64_t(f.first & ((1u << f.second) - 1)) << count;
      count += f.second;
      while (count >= 8) {
        out.push_back(uint8_t(acc));
        acc >>= 8;
        count -= 8;
      }
    }
    if (count > 0) out.push_back(uint8_t(acc));
    return out;
  }

 private:
  std::vector<std::pair<unsigned, unsigned>> fields_;
};

// The local header fields of a one-entry archive.
struct EntryHeader {
  uint16_t method = 0;
  uint16_t flags = 0;
  uint32_t crc = 0;
  int64_t compressedSize = -1;  // -1: the size of the data
  uint32_t uncompressedSize = 0;
};

inline void Put16(Bytes& b, unsigned v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A local header at offset 0 and the entry's data: all ExtractEntry reads.
inline Bytes OneEntryArchive(const EntryHeader& h, const Bytes& data) {
  Bytes z = {'P', 'K', 3, 4};
  Put16(z, 10);
  Put16(z, h.flags);
  Put16(z, h.method);
  Put32(z, 0x50210000);  // 2020-01-01 00:00:00
  Put32(z, h.crc);
  Put32(z, uint32_t(h.compressedSize < 0 ? data.size() : uint64_t(h.compressedSize)));
  Put32(z, h.uncompressedSize);
  Put16(z, 1);
  Put16(z, 0);
  z.push_back('x');
  z.insert(z.end(), data.begin(), data.end());
  return z;
}

// A scratch folder named after the process and the first test it runs (ctest runs every test
// in a process of its own), made when first used and removed when the program ends.
inline const std::filesystem::path& ScratchFolder() {
  struct Owned {
    std::filesystem::path path;
    ~Owned() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Owned folder{[] {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = testpaths::ScratchPrefix() + test->test_suite_name() + "_" + test->name();
    std::replace(name.begin(), name.end(), '/', '_');  // parameterized names hold slashes
    auto p = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
  }()};
  return folder.path;
}

struct Extraction {
  unzip::DecodeStatus status;
  bool outputExists;
  Bytes output;
};

// Extracts the entry at `offset` of `archive` into a fresh output file of the scratch folder.
inline Extraction ExtractToScratch(const std::string& archive, int32_t offset) {
  const std::string out = (ScratchFolder() / "out.bin").string();
  std::filesystem::remove(out);
  Extraction r;
  r.status = unzip::ExtractEntry(archive.c_str(), out.c_str(), 0, offset, nullptr, 0);
  r.outputExists = std::filesystem::exists(out);
  if (r.outputExists) r.output = ReadBytes(out);
  return r;
}

// Writes a one-entry archive around `data` and extracts it.
inline Extraction ExtractHandMade(const EntryHeader& h, const Bytes& data) {
  const std::string archive = (ScratchFolder() / "hand.zip").string();
  const Bytes z = OneEntryArchive(h, data);
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(z.data()),
                                                  std::streamsize(z.size()));
  return ExtractToScratch(archive, 0);
}

inline std::vector<std::string> FolderListing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder))
    names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Extracts one entry of the kept fixture archives and checks it: `want` as its status, nothing
// left in the scratch folder (no output, no temporary file) when that is a failure, else the
// size, CRC-32 and, where the fixture keeps the original, the exact bytes. True when the bytes
// were compared with the original.
inline bool ExpectFixtureEntry(const FixtureEntry& row, unzip::DecodeStatus want) {
  const std::filesystem::path out = ScratchFolder() / "out.bin";
  std::filesystem::remove(out);
  const std::vector<std::string> before = FolderListing(ScratchFolder());
  const Extraction r = ExtractToScratch(testpaths::SourceData(row.archive), row.headerOffset);
  EXPECT_EQ(r.status, want);
  if (want != unzip::StatusOk) {
    EXPECT_EQ(FolderListing(ScratchFolder()), before);
    return false;
  }
  if (!r.outputExists) {
    ADD_FAILURE() << "no output";
    return false;
  }
  EXPECT_EQ(r.output.size(), row.size);
  EXPECT_EQ(Crc32(r.output), row.crc32);
  std::filesystem::remove(out);
  if (row.expectedFile == "-") return false;
  EXPECT_EQ(r.output, ReadBytes(testpaths::SourceData("legacy/" + row.expectedFile)));
  return true;
}

}  // namespace legacy

namespace legacy {

// Runs one decoder straight on the engine, without the driver: `data` is the whole input
// file, the sizes go into the engine as given, and the output goes to `output`. The window
// and both files are released afterwards.
template <typename Decode>
unzip::DecodeStatus RunDecoder(const Bytes& data, int32_t compressedSize,
                               int32_t uncompressedSize, platform::File output,
                               Decode decode) {
  const std::string input = (ScratchFolder() / "direct.bin").string();
  std::ofstream(input, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  unzip::RawStream run(input.c_str(), std::move(output), {compressedSize, uncompressedSize});
  return decode();
}

// An output whose every write fails: a file opened for reading only.
inline platform::File FailingOutput() {
  const std::string path = (ScratchFolder() / "readonly.bin").string();
  std::ofstream(path, std::ios::binary) << "x";
  return platform::File::OpenRead(path.c_str());
}

}  // namespace legacy
