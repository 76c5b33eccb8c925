// Where tests find their data: archives kept in the repository (tests/data) and the ones the
// fixture scripts make at build time (build/testdata). Under Wine the Linux paths are reached
// through drive Z:, which Wine maps to the Linux root.
#pragma once
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace testpaths {

inline std::string ForThisPlatform(std::string path) {
#ifdef _WIN32
  for (char& c : path)
    if (c == '/') c = '\\';
  return "Z:" + path;
#else
  return path;
#endif
}

// A file under tests/data, e.g. SourceData("legacy/mixed.zip").
inline std::string SourceData(const std::string& rel) {
  return ForThisPlatform(std::string(KORV_SOURCE_DATA_DIR) + "/" + rel);
}

// A file made by a fixture script, e.g. GenData("stored/one_byte.zip").
inline std::string GenData(const std::string& rel) {
  return ForThisPlatform(std::string(KORV_GEN_DATA_DIR) + "/" + rel);
}

// "korv_<process id>_": scratch names in the shared temporary folder start with it, so that the
// tests of several checkouts running at once on one machine never share a file.
inline std::string ScratchPrefix() {
#ifdef _WIN32
  return "korv_" + std::to_string(_getpid()) + "_";
#else
  return "korv_" + std::to_string(getpid()) + "_";
#endif
}

}  // namespace testpaths
