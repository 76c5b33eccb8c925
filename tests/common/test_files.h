// Small file helpers shared by the tests that extract into scratch folders.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testfiles {

// A path as the engine takes it: UTF-8 with backslashes (the POSIX platform maps them back).
inline std::string EnginePath(const std::filesystem::path& p) {
  std::string s = p.u8string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// The whole content of a file, in one read (the test programs are built without optimisation,
// where a byte at a time through a stream iterator took seconds for the larger fixtures);
// empty when it cannot be read.
template <typename Container>
Container ReadWhole(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  if (!in) return {};
  Container all(static_cast<size_t>(in.tellg()), 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(all.data()), static_cast<std::streamsize>(all.size()));
  if (!in) return {};
  return all;
}

inline std::string ReadFile(const std::filesystem::path& p) { return ReadWhole<std::string>(p); }

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
  return ReadWhole<std::vector<uint8_t>>(p);
}

}  // namespace testfiles
