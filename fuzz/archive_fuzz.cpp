// Fuzz target for the whole-archive extraction: the input becomes a scratch archive that is
// extracted into scratch/t/u/. Afterwards the scratch area may hold nothing but the archive
// and the target tree (nothing written outside the target folder), the outcome's counts must
// add up to at most the directory's entries, and the target tree is removed again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "zip/ExtractArchive.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
  fs::path root, archive, target;
  fs::path home;  // the engine moves the current folder; it is put back after every run
  Scratch() {
    const char* dir = std::getenv("TMPDIR");
    root = fs::path(dir ? dir : "/tmp") / ("archive_fuzz_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    archive = root / "a.zip";
    target = root / "t" / "u";
    home = fs::current_path();
  }
  ~Scratch() {
    std::error_code ec;
    fs::current_path(home, ec);
    fs::remove_all(root, ec);
  }
};

Scratch& Area() {
  static Scratch scratch;
  return scratch;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string Backslashes(std::string s) {
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& s = Area();
  FILE* f = std::fopen(s.archive.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  zip::ArchiveEntryList list;
  zip::ListArchiveEntries(s.archive.string(), list);
  zip::ExtractOutcome outcome;
  try {
    outcome = zip::ExtractArchive(Backslashes(s.archive.string()),
                                  Backslashes(s.target.string()) + "\\");
  } catch (const std::bad_alloc&) {
    Check(false);
  }
  fs::current_path(s.home);
  Check(outcome.Extracted + outcome.Failed == int(list.size()));
  Check(outcome.Failed == 0 || outcome.FirstFailedStatus != 0);

  for (const auto& item : fs::recursive_directory_iterator(s.root)) {
    const fs::path& p = item.path();
    fs::path below = p.lexically_relative(s.target);
    bool inTarget = !below.empty() && *below.begin() != "..";
    bool allowed = p == s.archive || p == s.root / "t" || p == s.target || inTarget;
    if (!allowed) {
      std::fprintf(stderr, "written outside the target: %s\n", p.c_str());
      std::abort();
    }
  }
  fs::remove_all(s.root / "t");
  return 0;
}
