// kzip test: decodes every file entry through the engine with the output going nowhere and
// checks its CRC-32; nothing is written.
#include <cstdio>
#include <cstring>

#include "kzip/commands.h"
#include "unzip/extract_entry.h"
#include "zip/ZipRead.h"

namespace kzip {

int TestCommand(const std::string& archive) {
  const std::string path = EnginePath(archive);
  if (!CheckIsArchive(path, archive)) return ExitNotArchive;
  zip::ZipDirEntry dir;
  std::memset(&dir, 0, sizeof(dir));
  int result = zip::OpenZipDirectory(path.c_str(), dir);
  if (result == -1) {
    ReportError(archive, "not a ZIP archive");
    return ExitNotArchive;
  }
  unsigned tested = 0, failed = 0;
  while (result == 0) {
    size_t length = std::strlen(dir.Name);
    bool folder = length > 0 && dir.Name[length - 1] == '\\';
    if (!folder) {
      ++tested;
      int status = unzip::TestEntry(path.c_str(), dir.LocalHeaderOffset);
      if (status != unzip::StatusOk) {
        ++failed;
        ReportEntryError(archive, dir.Name, status);
      }
    }
    result = zip::NextDirEntry(dir);
  }
  bool cutShort = result == 1 && !dir.ReachedEndRecord;
  zip::CloseZipDirectory(dir);
  if (cutShort) ReportError(archive, "directory ends on a malformed header");
  std::printf("%u entries tested, %u failed\n", tested, failed);
  return failed == 0 && !cutShort ? ExitOk : ExitEntryFailed;
}

}  // namespace kzip
