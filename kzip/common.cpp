// kzip's shared helpers: absolute engine paths, error lines on stderr, texts for results and
// compression methods, and the "is this an archive" check of list and test.
#include <cstdio>
#include <filesystem>

#include "kzip/commands.h"
#include "unzip/engine.h"
#include "zip/ExtractArchive.h"
#include "zip/ZipRead.h"

namespace kzip {

std::string EnginePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  std::string result = ec ? path : absolute.lexically_normal().string();
  for (char& c : result)
    if (c == '/') c = '\\';
  return result;
}

void ReportError(const std::string& archive, const std::string& text) {
  std::fprintf(stderr, "kzip: %s: %s\n", archive.c_str(), text.c_str());
}

void ReportEntryError(const std::string& archive, const std::string& entry, int result) {
  std::fprintf(stderr, "kzip: %s: %s: %s\n", archive.c_str(), entry.c_str(),
               ResultText(result).c_str());
}

std::string ResultText(int result) {
  switch (result) {
    case unzip::StatusOk: return "ok";
    case unzip::StatusBadCrc: return "CRC-32 mismatch, data damaged";
    case unzip::StatusWriteFailed: return "cannot write the output file";
    case unzip::StatusReadFailed: return "cannot read the archive";
    case unzip::StatusBadData: return "bad local header or compressed data";
    case unzip::StatusAborted: return "aborted";
    case unzip::StatusUnsupported: return "unsupported compression method";
    case unzip::StatusEncrypted: return "encrypted entry, not extracted";
    case unzip::StatusBusy: return "engine busy";
    case zip::UnsafeName: return "unsafe name (absolute, drive or \"..\"), passed over";
    case zip::FolderNotMade: return "folder could not be made";
    default: return "failed (result " + std::to_string(result) + ")";
  }
}

std::string MethodName(unsigned method) {
  switch (method) {
    case 0: return "stored";
    case 1: return "shrunk";
    case 2: case 3: case 4: case 5: return "reduced" + std::to_string(method - 1);
    case 6: return "imploded";
    case 8: return "deflated";
    default: return "method" + std::to_string(method);
  }
}

bool CheckIsArchive(const std::string& archivePath, const std::string& shownName) {
  if (zip::ProbeArchive(archivePath.c_str()) || zip::IsEmptyArchive(archivePath)) return true;
  ReportError(shownName, "not a ZIP archive");
  return false;
}

}  // namespace kzip
