// search_bench: times the update run's SearchFolder over drive C: against the command
// interpreter's own recursive search, `cmd /c dir /s /b C:\Korvalinth.exe`, on the same tree in
// the same run. Prints the best of `rounds` runs of each and their ratio. Not a test; see
// bench_search.sh, which lays out the tree.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/UpdateUnit.h"

namespace {

double Seconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / frequency.QuadPart;
}

// Runs a command line to its end; seconds taken.
double RunCommand(std::string commandLine) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  double start = Seconds();
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &info)) {
    std::fprintf(stderr, "cannot run %s\n", commandLine.c_str());
    std::exit(1);
  }
  WaitForSingleObject(info.hProcess, INFINITE);
  double taken = Seconds() - start;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return taken;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  forms::Application.Initialize();
  TfrmUpdate window;
  window.Timer1.SetEnabled(false);  // the search alone, not the run

  double best = 1e9, bestPeer = 1e9, bestStart = 1e9;
  for (int round = 0; round < rounds; ++round) {
    FoundFolders->Clear();
    window.FoundCount = 0;
    double start = Seconds();
    window.SearchFolder("C:\\");
    best = std::min(best, Seconds() - start);
    bestPeer = std::min(bestPeer, RunCommand("cmd /c dir /s /b C:\\Korvalinth.exe > NUL"));
    bestStart = std::min(bestStart, RunCommand("cmd /c rem"));
  }
  std::printf("SearchFolder over C:\\            %8.0f ms (%d found)\n", best * 1000, window.FoundCount);
  std::printf("cmd /c dir /s /b C:\\Korvalinth.exe %7.0f ms (of which %.0f ms starting cmd)\n",
              bestPeer * 1000, bestStart * 1000);
  std::printf("ratio SearchFolder / dir: %.2f (%.2f against dir's search alone)\n", best / bestPeer,
              best / std::max(bestPeer - bestStart, 1e-6));
  return 0;
}
