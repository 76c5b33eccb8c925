// TVerInfoRes: the version resource of an executable file, read through the system's version
// functions at construction. Answers the file version (from the fixed file information) and the
// string values of the first translation's string table.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "forms/Exceptions.h"
#include "forms/StringList.h"

class EVerInfoError : public forms::Exception {
 public:
  using Exception::Exception;
};
class ENoVerInfoError : public forms::Exception {
 public:
  using Exception::Exception;
};
class eNoFixeVerInfo : public forms::Exception {
 public:
  using Exception::Exception;
};

// Key names of a version string table, each at most 20 characters.
constexpr int VersionKeyCount = 10;
extern const char* const VersionKeys[VersionKeyCount];

// The file flags listed in FlagNames, in the order they are listed.
struct FileFlagName {
  uint32_t flag;
  const char* name;
};
constexpr int FileFlagCount = 4;
extern const FileFlagName FileFlagNames[FileFlagCount];

// "%d.%d.%d.%d" of the four 16-bit halves, most significant first.
std::string VersionText(uint32_t ms, uint32_t ls);

class TVerInfoRes {
 public:
  // Reads the version information of fileName; raises ENoVerInfoError, EVerInfoError or
  // eNoFixeVerInfo when it has none that is usable.
  explicit TVerInfoRes(const std::string& fileName);
  virtual ~TVerInfoRes();
  TVerInfoRes(const TVerInfoRes&) = delete;
  TVerInfoRes& operator=(const TVerInfoRes&) = delete;

  std::string FileVersion() const;
  std::string CompanyName() const { return StringValue(0); }
  // The value of VersionKeys[index] in the first translation's string table; "" when absent.
  std::string StringValue(uint8_t index) const;
  const forms::TStringList& FlagNames() const { return *flagNames_; }

 private:
  void ReadVersionBlock();
  void ReadFixedInfo();
  void ReadFileFlags();

  DWORD InfoHandle = 0;
  int32_t InfoSize = 0;
  std::vector<uint8_t> InfoBlock;
  const uint32_t* Translation = nullptr;
  const VS_FIXEDFILEINFO* FixedInfo = nullptr;
  std::unique_ptr<forms::TStringList> flagNames_;
  std::string InfoFileName;
};
