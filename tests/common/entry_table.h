// The index of the kept fixture archives (made at build time by fixtures/manifest_index.py):
// for every entry its archive, local header offset, method, flags and the size and CRC-32 the
// fixture's manifest promises.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_paths.h"

struct FixtureEntry {
  std::string archive;   // e.g. "legacy/mixed.zip" (under tests/data)
  std::string entry;     // name inside the archive
  int32_t headerOffset;
  int method;
  unsigned flags;
  uint64_t size;
  uint32_t crc32;
  std::string expectedFile;  // under tests/data/legacy, or "-"
};

inline std::vector<FixtureEntry> LoadFixtureEntries() {
  std::vector<FixtureEntry> rows;
  std::ifstream in(testpaths::GenData("manifest_index/entries.tsv"));
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) f.push_back(field);
    if (f.size() < 8) continue;
    rows.push_back({f[0], f[1], int32_t(std::stol(f[2])), std::stoi(f[3]),
                    unsigned(std::stoul(f[4], nullptr, 16)), std::stoull(f[5]),
                    uint32_t(std::stoul(f[6], nullptr, 16)), f[7]});
  }
  return rows;
}
