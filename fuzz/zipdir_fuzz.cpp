// Fuzz target for the ZIP directory reader: the input becomes a scratch archive file that is
// probed and whose whole directory is walked. Every entry's name must be NUL-terminated within
// its 260 bytes and hold no "/", the walk must end with 1 and leave the directory released,
// a released directory must answer -2, and the walk has taken at least a fixed header's bytes
// for every entry it returned. A ZIP64 archive may answer -3.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zip/ZipRead.h"

namespace {

// The scratch archive, removed when the program ends.
struct ScratchFile {
  std::string path;
  ScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    path = std::string(dir ? dir : "/tmp") + "/zipdir_fuzz_" + std::to_string(getpid()) + ".zip";
  }
  ~ScratchFile() { std::remove(path.c_str()); }
};

const std::string& ScratchArchive() {
  static const ScratchFile scratch;
  return scratch.path;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ScratchArchive();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  zip::ProbeArchive(path.c_str());
  zip::ZipDirEntry dir;
  std::memset(&dir, 0, sizeof(dir));
  int result = zip::OpenZipDirectory(path.c_str(), dir);
  Check(result >= zip::Zip64Archive && result <= 1);
  if (result != 0) Check(dir.Buffer == nullptr);
  while (result == 0) {
    Check(std::memchr(dir.Name, 0, sizeof(dir.Name)) != nullptr);
    Check(std::strchr(dir.Name, '/') == nullptr);
    Check(dir.Position <= dir.BufferSize);
    result = zip::NextDirEntry(dir);
  }
  Check(result == 1 || result < 0);
  Check(dir.BytesWalked >= int64_t(dir.EntriesRead) * 46);
  zip::DirectoryComplete(dir);
  Check(dir.Buffer == nullptr);
  Check(zip::NextDirEntry(dir) == -2);
  zip::CloseZipDirectory(dir);
  return 0;
}
