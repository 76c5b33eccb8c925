// kzip's shared helpers: absolute engine paths, error lines on stderr, texts for results and
// compression methods, and the directory walk of list and test.
#include <cstdio>
#include <filesystem>

#include "kzip/commands.h"
#include "unzip/engine.h"
#include "zip/EntryName.h"
#include "zip/ExtractArchive.h"

namespace kzip {

// Both list/test and extract print these two texts, so a ZIP64 archive or a cut-short directory
// reads the same line in every command.
const char Zip64Text[] = "ZIP64 archives are not supported";
const char CutShortText[] =
    "directory ends on a malformed header or disagrees with the end record";

std::string EnginePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  std::string result = ec ? path : absolute.lexically_normal().string();
  // The conversion runs on every platform and also on the fallback path, because the engine only
  // takes backslash-separated paths.
  for (char& c : result)
    if (c == '/') c = '\\';
  return result;
}

void ReportError(const std::string& archive, const std::string& text) {
  std::fprintf(stderr, "kzip: %s: %s\n", archive.c_str(), text.c_str());
}

// The entry name goes through PrintableName so that control characters in a hostile name are
// escaped on stderr; the archive is printed as the user typed it.
void ReportEntryError(const std::string& archive, const std::string& entry, int result) {
  std::fprintf(stderr, "kzip: %s: %s: %s\n", archive.c_str(), zip::PrintableName(entry).c_str(),
               ResultText(result).c_str());
}

// The switch covers both the engine's decode statuses and the zip layer's name and overlap
// refusals in one space of ints. Any value not listed falls to the default, so result 42 prints
// "failed (result 42)".
std::string ResultText(int result) {
  switch (result) {
    case unzip::StatusOk: return "ok";
    case unzip::StatusBadCrc: return "CRC-32 mismatch, data damaged";
    case unzip::StatusWriteFailed: return "cannot write the output file";
    case unzip::StatusReadFailed: return "cannot read the archive";
    case unzip::StatusBadData:
      return "bad data (local header disagrees with the directory, data overlaps the next "
             "entry, more bytes than declared, or damaged compressed data)";
    case unzip::StatusAborted: return "aborted";
    case unzip::StatusUnsupported: return "unsupported compression method";
    case unzip::StatusEncrypted: return "encrypted entry, not extracted";
    case unzip::StatusBusy: return "engine busy";
    case zip::UnsafeName: return "unsafe name (absolute, drive or \"..\"), passed over";
    case zip::FolderNotMade: return "folder could not be made";
    case zip::ControlCharacterName: return "name holds a control character, passed over";
    case zip::ReservedCharacterName:
      return "name holds a character Windows reserves (< > \" | ? * :), passed over";
    case zip::DeviceName: return "name is a Windows device name (CON, NUL, COM1 ...), passed over";
    case zip::TrailingDotOrSpaceName:
      return "name has a part ending in a dot or space, or made of dots, passed over";
    case zip::DuplicateName:
      return "same file as an earlier entry under Windows rules, passed over (the first stays)";
    case zip::LinkInPath:
      return "a folder of the name is a link in the target folder, passed over";
    case zip::OverlappingEntry: return "data overlaps an earlier entry's, passed over";
    case zip::InvalidUtf8Name: return "name flagged UTF-8 is not valid UTF-8, passed over";
    default: return "failed (result " + std::to_string(result) + ")";
  }
}

std::string MethodName(unsigned method) {
  switch (method) {
    case 0: return "stored";
    case 1: return "shrunk";
    // Methods 2 to 5 are the four reduce factors, numbered from 1: method 3 prints "reduced2".
    // Unknown methods such as 9 print "method9".
    case 2: case 3: case 4: case 5: return "reduced" + std::to_string(method - 1);
    case 6: return "imploded";
    case 8: return "deflated";
    default: return "method" + std::to_string(method);
  }
}

// ListArchiveEntries fills `entries` even when it stops early, so the cut-short message counts the
// entries read before the stop.
int WalkArchive(const std::string& archive, zip::ArchiveEntryList& entries) {
  switch (zip::ListArchiveEntries(EnginePath(archive), entries)) {
    case zip::ListComplete: return ExitOk;
    case zip::ListNotArchive:
      ReportError(archive, "not a ZIP archive");
      return ExitNotArchive;
    case zip::ListZip64:
      ReportError(archive, Zip64Text);
      return ExitEntryFailed;
    // ListCutShort leaves the switch and falls into the report below; any other value reaching
    // this point does the same.
    case zip::ListCutShort: break;
  }
  ReportError(archive, CutShortText + (" after " + std::to_string(entries.size()) + " entries"));
  return ExitEntryFailed;
}

}  // namespace kzip
