// The updater's command line: whole command lines as Windows hands them over, and the options
// or the fault they give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {

using update::RunMode;

// One splitting case; the generator below turns name into the test's name, so it holds only
// letters and digits, and arguments is the exact list expected, program name first.
struct SplitRow {
  const char* name;
  const char* line;
  std::vector<std::string> arguments;
};

// Quotes group text and are dropped wherever they stand, so /DIR="C:\x y" gives /DIR=C:\x y. A
// backslash stays a plain character even before a quote, two quotes inside quotes give one, an
// unclosed quote takes the rest of the line, and UTF-8 bytes pass through untouched.
const SplitRow kSplits[] = {
    {"QuotedProgramName", R"("C:\Program Files\KorvalinthUpdate.exe" /SILENT)",
     {R"(C:\Program Files\KorvalinthUpdate.exe)", "/SILENT"}},
    {"BareProgramName", "KorvalinthUpdate.exe", {"KorvalinthUpdate.exe"}},
    {"BlanksAndTabsSeparate", "u.exe  /SILENT\t/LOG", {"u.exe", "/SILENT", "/LOG"}},
    {"QuotedValueKeepsBlanks", R"(u.exe /DIR="C:\Program Files\Korvalinth")",
     {"u.exe", R"(/DIR=C:\Program Files\Korvalinth)"}},
    {"WholeArgumentQuoted", R"(u.exe "/DIR=C:\Program Files\K" /SILENT)",
     {"u.exe", R"(/DIR=C:\Program Files\K)", "/SILENT"}},
    // The C runtime would read \" as a quote and run on into /SILENT.
    {"BackslashBeforeClosingQuote", R"(u.exe /DIR="C:\Program Files\Korvalinth\" /SILENT)",
     {"u.exe", R"(/DIR=C:\Program Files\Korvalinth\)", "/SILENT"}},
    {"DoubledQuoteInsideQuotes", R"(u.exe "a""b")", {"u.exe", R"(a"b)"}},
    {"UnclosedQuoteRunsToTheEnd", R"(u.exe /LOG="C:\x y)", {"u.exe", R"(/LOG=C:\x y)"}},
    {"EmptyQuotedArgument", R"(u.exe "")", {"u.exe", ""}},
    {"TrailingBlanks", "u.exe /SILENT   ", {"u.exe", "/SILENT"}},
    {"Utf8TextKeptAsIs", "u.exe /DIR=C:\\K\xC3\xB6rv", {"u.exe", "/DIR=C:\\K\xC3\xB6rv"}},
};

class SplitCommandLineTest : public testing::TestWithParam<SplitRow> {};

// The whole vector is compared, so an extra argument from trailing blanks, or a lost empty one
// from "", fails just as a wrong text does.
TEST_P(SplitCommandLineTest, GivesTheArguments) {
  EXPECT_EQ(update::SplitCommandLine(GetParam().line), GetParam().arguments);
}

// Test names come from the rows, so each name must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(Lines, SplitCommandLineTest, testing::ValuesIn(kSplits),
                         [](const testing::TestParamInfo<SplitRow>& info) { return info.param.name; });

// Expected result of one line. mode, folder and logFile are checked even when error is set,
// because the parser keeps what it read around a fault: /DIR given twice leaves the second folder
// beside the error.
struct ParseRow {
  const char* name;
  const char* line;
  RunMode mode;
  bool help;
  const char* folder;
  const char* logFile;
  const char* error;  // "" for a good command line
};

// The rows fix these rules. Switch names ignore case while values keep theirs. Only the first =
// splits name from value. /VERYSILENT wins in either order, and a bare /LOG is accepted with
// LogFile left empty. A switch given a value it does not take is unknown and not applied, so
// /SILENT=1 stays Interactive. Only the first fault is named, and /? still sets Help beside a
// later fault.
const ParseRow kParses[] = {
    {"NoSwitches", "u.exe", RunMode::Interactive, false, "", "", ""},
    {"Silent", "u.exe /SILENT", RunMode::Silent, false, "", "", ""},
    {"VerySilent", "u.exe /VERYSILENT", RunMode::VerySilent, false, "", "", ""},
    {"CaseDoesNotMatter", "u.exe /verysilent /Dir=C:\\K /lOg=C:\\l.txt", RunMode::VerySilent, false,
     "C:\\K", "C:\\l.txt", ""},
    {"AnyOrder", R"(u.exe /LOG="C:\l y.txt" /DIR="C:\Program Files\K" /SILENT)", RunMode::Silent,
     false, R"(C:\Program Files\K)", R"(C:\l y.txt)", ""},
    {"VerySilentWinsOverSilent", "u.exe /VERYSILENT /SILENT", RunMode::VerySilent, false, "", "", ""},
    {"SilentTwiceIsHarmless", "u.exe /SILENT /silent", RunMode::Silent, false, "", "", ""},
    {"QuestionMarkHelp", "u.exe /?", RunMode::Interactive, true, "", "", ""},
    {"HelpWord", "u.exe /help", RunMode::Interactive, true, "", "", ""},
    {"ValueCaseKept", "u.exe /DIR=C:\\MixedCase", RunMode::Interactive, false, "C:\\MixedCase", "", ""},
    {"EqualsInsideValue", "u.exe /LOG=C:\\a=b.log", RunMode::Interactive, false, "", "C:\\a=b.log", ""},
    {"LogWithoutValueMeansDefault", "u.exe /LOG /SILENT", RunMode::Silent, false, "", "", ""},
    // Faults: the mode is still known, so a silent run ends quietly with exit code 2.
    {"UnknownSwitch", "u.exe /VERYSILENT /QUIET", RunMode::VerySilent, false, "", "",
     "Unknown switch: /QUIET"},
    {"SwitchWithDash", "u.exe -SILENT", RunMode::Interactive, false, "", "", "Unexpected argument: -SILENT"},
    {"DirWithoutEquals", "u.exe /SILENT /DIR", RunMode::Silent, false, "", "",
     "/DIR needs a folder: /DIR=\"folder\""},
    {"DirWithEmptyValue", "u.exe /DIR= /SILENT", RunMode::Silent, false, "", "",
     "/DIR needs a folder: /DIR=\"folder\""},
    {"DirWithEmptyQuotes", R"(u.exe /DIR="")", RunMode::Interactive, false, "", "",
     "/DIR needs a folder: /DIR=\"folder\""},
    {"DirTwice", "u.exe /DIR=C:\\A /DIR=C:\\B", RunMode::Interactive, false, "C:\\B", "", "/DIR is given twice"},
    {"LogWithEmptyValue", "u.exe /LOG=", RunMode::Interactive, false, "", "", "/LOG= needs a file: /LOG=\"file\""},
    {"LogTwice", "u.exe /LOG=a /LOG=b", RunMode::Interactive, false, "", "b", "/LOG is given twice"},
    {"SwitchWithValueItTakesNot", "u.exe /SILENT=1", RunMode::Interactive, false, "", "",
     "Unknown switch: /SILENT=1"},
    {"HelpWithValue", "u.exe /?=x", RunMode::Interactive, false, "", "", "Unknown switch: /?=x"},
    // An unquoted folder with a blank splits in two: the second half is refused, not guessed at.
    {"UnquotedBlankInFolder", R"(u.exe /DIR=C:\Program Files\K)", RunMode::Interactive, false,
     "C:\\Program", "", R"(Unexpected argument: Files\K)"},
    {"FirstFaultNamed", "u.exe /A /B", RunMode::Interactive, false, "", "", "Unknown switch: /A"},
    {"HelpWithFault", "u.exe /? /X", RunMode::Interactive, true, "", "", "Unknown switch: /X"},
};

class ParseCommandLineTest : public testing::TestWithParam<ParseRow> {};

TEST_P(ParseCommandLineTest, GivesTheOptions) {
  const ParseRow& row = GetParam();
  // ParseCommandLine gets the whole unsplit line, as the quoted values and the split unquoted
  // folder in the rows show.
  const update::RunOptions options = update::ParseCommandLine(row.line);
  EXPECT_EQ(options.Mode, row.mode);
  // Quiet() has no column of its own: it must be true for Silent and VerySilent, faults included,
  // and false only for Interactive.
  EXPECT_EQ(options.Quiet(), row.mode != RunMode::Interactive);
  EXPECT_EQ(options.Help, row.help);
  EXPECT_EQ(options.Folder, row.folder);
  EXPECT_EQ(options.LogFile, row.logFile);
  EXPECT_EQ(options.Error, row.error);
}

INSTANTIATE_TEST_SUITE_P(Lines, ParseCommandLineTest, testing::ValuesIn(kParses),
                         [](const testing::TestParamInfo<ParseRow>& info) { return info.param.name; });

}  // namespace
