// kzip extract: the whole-archive extraction into a folder, one error line per failed entry.
#include <cstdio>

#include "kzip/commands.h"
#include "zip/ExtractArchive.h"

namespace kzip {

int ExtractCommand(const std::string& archive, const std::string& folder) {
  const std::string path = EnginePath(archive);
  std::string target = EnginePath(folder);
  // A trailing backslash marks the target as a folder, so "out" becomes "...\out\". An empty
  // result also gets one.
  if (target.empty() || target.back() != '\\') target += '\\';
  zip::ExtractOutcome outcome =
      zip::ExtractArchive(path, target, [&](const std::string& name, int result) {
        // Only nonzero results are reported, one stderr line each; entries that succeed stay
        // silent.
        if (result != 0) ReportEntryError(archive, name, result);
      });
  // An unreadable archive returns before the count line, so nothing is printed on stdout.
  if (outcome.ArchiveUnreadable) {
    ReportError(archive, "not a ZIP archive");
    return ExitNotArchive;
  }
  // ZIP64 and a cut-short directory are only reported here; the exit code comes from Succeeded().
  if (outcome.Zip64) ReportError(archive, Zip64Text);
  if (outcome.DirectoryCutShort) ReportError(archive, CutShortText);
  std::printf("%d entries extracted, %d failed\n", outcome.Extracted, outcome.Failed);
  return outcome.Succeeded() ? ExitOk : ExitEntryFailed;
}

}  // namespace kzip
