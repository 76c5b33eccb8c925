// kzip list: one line per directory entry with its sizes, method, CRC-32 and time.
#include <cstdio>
#include <cstring>

#include "kzip/commands.h"
#include "zip/ZipRead.h"

namespace kzip {
namespace {

void PrintEntry(const zip::ZipDirEntry& e) {
  unsigned date = e.DateTime >> 16, time = e.DateTime & 0xFFFF;
  std::printf("%10u  %-9s %10u  %08x  %04u-%02u-%02u %02u:%02u:%02u  %s\n",
              unsigned(e.UncompressedSize), MethodName(e.Method).c_str(),
              unsigned(e.CompressedSize), unsigned(e.Crc), 1980 + (date >> 9), (date >> 5) & 15,
              date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2, e.Name);
}

}  // namespace

int ListCommand(const std::string& archive) {
  const std::string path = EnginePath(archive);
  if (!CheckIsArchive(path, archive)) return ExitNotArchive;
  zip::ZipDirEntry dir;
  std::memset(&dir, 0, sizeof(dir));
  int result = zip::OpenZipDirectory(path.c_str(), dir);
  if (result == -1) {
    ReportError(archive, "not a ZIP archive");
    return ExitNotArchive;
  }
  std::printf("%10s  %-9s %10s  %-8s  %-19s  %s\n", "Length", "Method", "Size", "CRC-32",
              "Modified", "Name");
  unsigned count = 0;
  while (result == 0) {
    PrintEntry(dir);
    ++count;
    result = zip::NextDirEntry(dir);
  }
  bool cutShort = result == 1 && !dir.ReachedEndRecord;
  zip::CloseZipDirectory(dir);
  std::printf("%u entr%s\n", count, count == 1 ? "y" : "ies");
  if (cutShort) {
    ReportError(archive, "directory ends on a malformed header after " + std::to_string(count) +
                             " entries");
    return ExitEntryFailed;
  }
  return ExitOk;
}

}  // namespace kzip
