// TVerInfoRes over GetFileVersionInfoSizeW, GetFileVersionInfoW and VerQueryValueW: the file
// name goes in as UTF-16 and the string values come back as UTF-8.
#include "verinfo/VerInfo.h"

#include <cstdio>
#include <cstring>

#include "platform/win32/wide.h"

const char* const VersionKeys[VersionKeyCount] = {
    "CompanyName",     "FileDescription",  "FileVersion", "InternalName",   "LegalCopyright",
    "LegalTrademarks", "OriginalFilename", "ProductName", "ProductVersion", "Comments",
};

const FileFlagName FileFlagNames[FileFlagCount] = {
    {VS_FF_PRERELEASE, "Pre-release"},
    {VS_FF_PRIVATEBUILD, "Private build"},
    {VS_FF_SPECIALBUILD, "Special build"},
    {VS_FF_DEBUG, "Debug"},
};

std::string VersionText(uint32_t ms, uint32_t ls) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
  return text;
}

// The reads run in this order because ReadFixedInfo queries the block that ReadVersionBlock
// filled, and ReadFileFlags reads the fixed info; a throw from any of them ends construction.
TVerInfoRes::TVerInfoRes(const std::string& fileName)
    : flagNames_(std::make_unique<forms::TStringList>()), InfoFileName(fileName) {
  ReadVersionBlock();
  ReadFixedInfo();
  ReadFileFlags();
}

TVerInfoRes::~TVerInfoRes() = default;

// Sizes the buffer from GetFileVersionInfoSizeW and then fills it. It keeps a pointer to the
// translation entry inside that buffer, so InfoBlock must not be reallocated afterwards. A size of
// zero raises ENoVerInfoError.
void TVerInfoRes::ReadVersionBlock() {
  const std::wstring file = platform::Wide(InfoFileName);
  InfoSize = static_cast<int32_t>(GetFileVersionInfoSizeW(file.c_str(), &InfoHandle));
  if (InfoSize <= 0) throw ENoVerInfoError("No Version Info Available.");
  InfoBlock.assign(InfoSize, 0);
  if (!GetFileVersionInfoW(file.c_str(), InfoHandle, InfoSize, InfoBlock.data()))
    throw EVerInfoError("Cannot obtain version info.");
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(InfoBlock.data(), L"\\VarFileInfo\\Translation", &value, &length))
    throw EVerInfoError("No language info.");
  Translation = static_cast<const uint32_t*>(value);
}

void TVerInfoRes::ReadFixedInfo() {
  void* value = nullptr;
  UINT length = 0;
  // The root query yields the fixed file information; a value shorter than VS_FIXEDFILEINFO is
  // refused rather than read.
  if (!VerQueryValueW(InfoBlock.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
    throw eNoFixeVerInfo("No fixed file info");
  FixedInfo = static_cast<const VS_FIXEDFILEINFO*>(value);
}

void TVerInfoRes::ReadFileFlags() {
  // A flag counts only when it is both set and declared valid by the mask; FlagNames then lists
  // the set ones in FileFlagNames order.
  DWORD set = FixedInfo->dwFileFlagsMask & FixedInfo->dwFileFlags;
  for (const FileFlagName& flag : FileFlagNames)
    if (set & flag.flag) flagNames_->Add(flag.name);
}

std::string TVerInfoRes::FileVersion() const {
  return VersionText(FixedInfo->dwFileVersionMS, FixedInfo->dwFileVersionLS);
}

std::string TVerInfoRes::StringValue(uint8_t index) const {
  if (index >= VersionKeyCount) return std::string();
  // The translation entry is read only where the block holds all four of its bytes.
  const uint8_t* entry = reinterpret_cast<const uint8_t*>(Translation);
  uint32_t translation = 0;
  // When the entry would run past the block, translation stays 0 and the path names table
  // 00000000.
  if (entry + 4 <= InfoBlock.data() + InfoBlock.size()) std::memcpy(&translation, entry, 4);
  char path[80];
  // The language is the low word and the code page the high word, each as four hex digits:
  // 0x04B00409 gives "\StringFileInfo\040904B0\CompanyName".
  std::snprintf(path, sizeof path, "\\StringFileInfo\\%.4X%.4X\\%s", translation & 0xFFFF,
                translation >> 16, VersionKeys[index]);
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(InfoBlock.data(), platform::Wide(path).c_str(), &value, &length) || !value)
    return std::string();
  // `length` counts characters (with the NUL when there is one); the value may lack its NUL.
  const auto* text = static_cast<const wchar_t*>(value);
  // Counts up to the first NUL or to length, whichever comes first.
  size_t count = 0;
  while (count < length && text[count] != L'\0') ++count;
  return platform::Utf8(std::wstring_view(text, count));
}
