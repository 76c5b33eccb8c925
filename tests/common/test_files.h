// Small file helpers shared by the tests that extract into scratch folders.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testfiles {

// A path as the engine takes it: UTF-8 with backslashes (the POSIX platform maps them back).
inline std::string EnginePath(const std::filesystem::path& p) {
  std::string s = p.u8string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// The whole content of a file; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testfiles
