// kzip list: one line per directory entry with its sizes, method, CRC-32, time and name (control
// characters escaped), from the same directory walk as test and extract.
#include <cstdio>

#include "kzip/commands.h"
#include "zip/EntryName.h"
#include "zip/ExtractArchive.h"

namespace kzip {
namespace {

void PrintEntry(const zip::ArchiveEntry& e) {
  unsigned date = e.DateTime >> 16, time = e.DateTime & 0xFFFF;
  std::printf("%10u  %-9s %10u  %08x  %04u-%02u-%02u %02u:%02u:%02u  %s\n", e.UncompressedSize,
              MethodName(e.Method).c_str(), e.CompressedSize, unsigned(e.Crc), 1980 + (date >> 9),
              (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2,
              zip::PrintableName(e.Name).c_str());
}

}  // namespace

int ListCommand(const std::string& archive) {
  zip::ArchiveEntryList entries;
  const int walk = WalkArchive(archive, entries);
  if (walk == ExitNotArchive) return walk;
  std::printf("%10s  %-9s %10s  %-8s  %-19s  %s\n", "Length", "Method", "Size", "CRC-32",
              "Modified", "Name");
  for (const zip::ArchiveEntry& entry : entries) PrintEntry(entry);
  const size_t count = entries.size();
  std::printf("%zu entr%s\n", count, count == 1 ? "y" : "ies");
  return walk;
}

}  // namespace kzip
