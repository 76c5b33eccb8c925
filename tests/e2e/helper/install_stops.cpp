// The step hook of the test builds of the updater (updaters/stops_*), linked in place of the
// program's empty one: it ends the process, or throws, at a point the install case chooses
// through the environment. The program itself carries no such hook.
//   KORV_STOP_AT=<step>[:<n>]   TerminateProcess (exit code 99) the n-th time (default: first)
//                               the step is reached, as a power cut or a kill would end it
//   KORV_STOP_AT=bytes:<N>      from the step "archive-written" on, a watcher thread ends the
//                               process once the files below the work folder's "new" folder
//                               hold N bytes or more (inside the extraction of an entry)
//   KORV_THROW_AT=<step>[:<n>]  throws std::runtime_error there: a failure escaping a step
#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/InstallFiles.h"
#include "app/InstallNames.h"
#include "app/UpdateUnit.h"

namespace {

constexpr UINT StoppedCode = 99;

// True the n-th time `step` matches the setting "<step>[:<n>]" in variable `name`.
bool Chosen(const char* name, const char* step) {
  static int counts[2][64] = {};
  const char* setting = std::getenv(name);
  if (!setting) return false;
  std::string text = setting;
  const size_t colon = text.find(':');
  const std::string wanted = text.substr(0, colon);
  const int nth = colon == std::string::npos ? 1 : std::atoi(text.c_str() + colon + 1);
  if (wanted != step) return false;
  int& count = counts[name[5] == 'S' ? 0 : 1][0];
  return ++count == nth;
}

unsigned long long BytesBelow(const std::wstring& folder) {
  unsigned long long total = 0;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      total += BytesBelow(folder + L"\\" + name);
    else
      total += (static_cast<unsigned long long>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return total;
}

void WatchBytes(unsigned long long limit) {
  std::wstring folder;
  for (char c : InstallFolder + install::WorkFolderName + "\\" + install::StagedFolderName)
    folder += static_cast<unsigned char>(c);
  std::thread([folder, limit] {
    for (;;) {
      if (BytesBelow(folder) >= limit) TerminateProcess(GetCurrentProcess(), StoppedCode);
      Sleep(2);
    }
  }).detach();
}

}  // namespace

void install::StepReached(const char* step) {
  const char* stop = std::getenv("KORV_STOP_AT");
  if (stop && std::string(stop).rfind("bytes:", 0) == 0) {
    if (std::string(step) == "archive-written") WatchBytes(std::strtoull(stop + 6, nullptr, 10));
  } else if (Chosen("KORV_STOP_AT", step)) {
    TerminateProcess(GetCurrentProcess(), StoppedCode);
  }
  if (Chosen("KORV_THROW_AT", step)) throw std::runtime_error(std::string("test failure at ") + step);
}
