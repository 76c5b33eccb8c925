// The install sequence's log lines (see InstallLog.h).
#include "app/InstallLog.h"

#include <cstring>
#include <map>
#include <memory>

#include "app/RunLog.h"
#include "unzip/engine.h"
#include "zip/ZipRead.h"

namespace runlog {
namespace {

// Uncompressed size of every entry by name, from the central directory (the last of a name).
std::map<std::string, int64_t> EntrySizes(const std::string& archivePath) {
  // Walks the directory while each call returns 0. A later entry of the same name overwrites the
  // earlier one in the map. A directory that cannot be opened gives an empty map.
  std::map<std::string, int64_t> sizes;
  auto dir = std::make_unique<zip::ZipDirEntry>();
  std::memset(dir.get(), 0, sizeof *dir);
  for (int next = zip::OpenZipDirectory(archivePath.c_str(), *dir); next == 0;
       next = zip::NextDirEntry(*dir))
    sizes[dir->Name] = static_cast<uint32_t>(dir->UncompressedSize);
  // Closed once the walk stops, whatever value ended it.
  zip::CloseZipDirectory(*dir);
  return sizes;
}

}  // namespace

std::string EntryResultText(int result) {
  switch (result) {
    case unzip::StatusOk: return "written";
    case unzip::StatusBadCrc: return "failed: CRC-32 does not match";
    case unzip::StatusWriteFailed: return "failed: cannot write the file";
    case unzip::StatusReadFailed: return "failed: cannot read the archive";
    case unzip::StatusBadData: return "failed: damaged data";
    case unzip::StatusAborted: return "failed: aborted";
    case unzip::StatusUnsupported: return "failed: unsupported compression method";
    case unzip::StatusEncrypted: return "failed: encrypted";
    case unzip::StatusBusy: return "failed: another extraction was running";
    case zip::UnsafeName: return "failed: unsafe name, passed over";
    case zip::FolderNotMade: return "failed: folder could not be made";
  }
  // Any other value is shown as its number: 99 gives "failed: result 99".
  return "failed: result " + std::to_string(result);
}

// The sizes are read before the extraction starts, and the map is moved into the returned report,
// so it lives as long as the report does.
zip::EntryReport EntryLogger(const std::string& archivePath) {
  std::map<std::string, int64_t> sizes;
  try {
    sizes = EntrySizes(archivePath);
  } catch (const std::exception&) {
    // The extraction meets the same trouble and says so; the entries go unsized.
  }
  return [sizes = std::move(sizes)](const std::string& name, int result) {
    // Looked up by the name exactly as the extraction reports it. A name missing from the map gets
    // a line without a byte count, as in "Entry a.txt: written".
    auto size = sizes.find(name);
    Line("Entry " + name +
         (size != sizes.end() ? ", " + std::to_string(size->second) + " bytes" : std::string()) +
         ": " + EntryResultText(result));
  };
}

void StepDone(const std::string& what, const install::Outcome& outcome) {
  if (outcome.Ok()) {
    Line(what + ": done");
    return;
  }
  std::string text = what + ": failed in step " + install::StepName(outcome.FailedStep);
  if (!outcome.Entry.empty()) text += ", entry " + outcome.Entry;
  // The entry's result is added only for extraction failures with a nonzero status, as in ", entry
  // x (failed: CRC-32 does not match)".
  if (outcome.FailedStep == install::Step::Extract && outcome.Status != 0)
    text += " (" + EntryResultText(outcome.Status) + ")";
  if (outcome.ArchiveUnreadable) text += ", the archive could not be read";
  // A nonzero Windows error sends the text to Failure together with that code; otherwise it is a
  // plain line.
  if (outcome.Error != 0)
    Failure(text, outcome.Error);
  else
    Line(text);
}

}  // namespace runlog
