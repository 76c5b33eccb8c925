// kzip test: decodes every file entry through the engine with the output going nowhere and
// checks it against its central header and its CRC-32; nothing is written.
#include <cstdio>

#include "kzip/commands.h"
#include "unzip/extract_entry.h"
#include "zip/ExtractArchive.h"

namespace kzip {

int TestCommand(const std::string& archive) {
  const std::string path = EnginePath(archive);
  zip::ArchiveEntryList entries;
  const int walk = WalkArchive(archive, entries);
  if (walk == ExitNotArchive) return walk;
  unsigned tested = 0, failed = 0;
  for (const zip::ArchiveEntry& entry : entries) {
    if (entry.IsFolder()) continue;
    ++tested;
    int status = entry.SharesLocalHeader ? zip::OverlappingEntry : unzip::StatusOk;
    if (status == unzip::StatusOk) {
      const unzip::CentralRecord central = zip::CentralOf(entry);
      status = unzip::TestEntry(path.c_str(), entry.LocalHeaderOffset, nullptr, 0, &central);
    }
    if (status != unzip::StatusOk) {
      ++failed;
      ReportEntryError(archive, entry.Name, status);
    }
  }
  std::printf("%u entries tested, %u failed\n", tested, failed);
  return failed == 0 && walk == ExitOk ? ExitOk : ExitEntryFailed;
}

}  // namespace kzip
