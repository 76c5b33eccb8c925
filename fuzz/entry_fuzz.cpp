// Fuzzes whole archives through the entry driver. The input is written as an archive file;
// every local header signature in it (up to 8) is handed to ExtractEntry with an output path
// in a scratch folder, and to TestEntry. Whatever the bytes: no crash, no sanitizer report,
// an output file exactly when the result is StatusOk, and TestEntry agreeing with
// ExtractEntry.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "unzip/extract_entry.h"

namespace {

// Kept for the whole run (never destroyed, so the exit handler can still use it).
const std::string& ScratchFolder() {
  static const std::string& folder = *[] {
    const char* dir = std::getenv("TMPDIR");
    auto* f = new std::string(std::string(dir ? dir : "/tmp") + "/korv_entry_fuzz_" +
                              std::to_string(getpid()));
    platform::CreateFolder(f->c_str());
    std::atexit([] {
      const std::string& d = ScratchFolder();
      std::remove((d + "/out/entry.bin").c_str());
      rmdir((d + "/out").c_str());
      rmdir(d.c_str());
    });
    return f;
  }();
  return folder;
}

void Fail(const char* what) {
  std::fprintf(stderr, "entry_fuzz finding: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 17) return 0;
  // Making the output's folder moves the current folder; put it back for the caller.
  char folder[4096];
  if (!platform::GetCurrentFolder(folder, sizeof folder)) return 0;
  const std::string archive = ScratchFolder() + "/archive.zip";
  const std::string output = ScratchFolder() + "/out/entry.bin";
  FILE* f = std::fopen(archive.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  int tried = 0;
  for (size_t at = 0; at + 4 <= size && tried < 8; ++at) {
    if (std::memcmp(data + at, "PK\x03\x04", 4) != 0) continue;
    ++tried;
    const unzip::DecodeStatus extracted = unzip::ExtractEntry(
        archive.c_str(), output.c_str(), 0, int32_t(at), nullptr, 0);
    const bool exists = platform::FileExists(output.c_str());
    if (extracted == unzip::StatusOk) {
      if (!exists) Fail("StatusOk without an output file");
      platform::DeleteFileAt(output.c_str());
    } else if (exists) {
      Fail("a failed entry left its output file");
    }
    const unzip::DecodeStatus tested = unzip::TestEntry(archive.c_str(), int32_t(at));
    if (tested != extracted && extracted != unzip::StatusWriteFailed)
      Fail("TestEntry and ExtractEntry disagree");
  }
  std::remove(archive.c_str());
  platform::SetCurrentFolder(folder);
  return 0;
}
