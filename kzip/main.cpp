// kzip: lists, tests and extracts ZIP archives with the program's own reader and engine.
//   kzip list ARCHIVE | kzip test ARCHIVE | kzip extract ARCHIVE [-d FOLDER]
#include <cstdio>
#include <exception>
#include <string>

#include "kzip/commands.h"

namespace {

int Usage() {
  std::fputs(
      "usage: kzip list ARCHIVE\n"
      "       kzip test ARCHIVE\n"
      "       kzip extract ARCHIVE [-d FOLDER]   (default folder: the current one)\n"
      "exit: 0 all entries fine, 1 not a ZIP archive, 2 bad command line, 3 an entry failed\n",
      stderr);
  return kzip::ExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1], archive = argv[2];
  try {
    if (command == "list" && argc == 3) return kzip::ListCommand(archive);
    if (command == "test" && argc == 3) return kzip::TestCommand(archive);
    if (command == "extract" && argc == 3) return kzip::ExtractCommand(archive, ".");
    if (command == "extract" && argc == 5 && std::string(argv[3]) == "-d")
      return kzip::ExtractCommand(archive, argv[4]);
  } catch (const std::exception& e) {
    kzip::ReportError(archive, e.what());
    return kzip::ExitNotArchive;
  }
  return Usage();
}
