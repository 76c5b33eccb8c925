// The engine's Windows-only behaviour under a real window: WM_COMMAND progress, aborting from
// the receiver (also at the closing notification), re-entry from pumped messages (StatusBusy),
// the quit message surviving the pump, and file times taken as local time.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "test_files.h"
#include "test_paths.h"
#include "unzip/extract_entry.h"

namespace fs = std::filesystem;
using namespace unzip;

namespace {

// kCommand is the default command id passed to ExtractEntry. The message and timer ids below
// trigger a nested extraction from inside a handler.
constexpr int16_t kCommand = 4242;
constexpr UINT kReenterMessage = WM_USER + 1;
constexpr UINT_PTR kReenterTimer = 77;

std::string Archive(const std::string& name) {
  return testpaths::GenData("stored_entries/" + name + ".zip");
}

// Gives each test its own folder named win_<suite>_<test>, emptied and recreated. The Abort tests
// count the files in it, so it must start empty.
fs::path Scratch() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir = fs::path(testpaths::GenData("core_scratch")) /
                       (std::string("win_") + info->test_suite_name() + "_" + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

using testfiles::ReadFile;

// What the receiving window saw and how it answers.
struct Receiver {
  // Each WM_COMMAND's percentage, read through lParam, and its wParam, in arrival order.
  std::vector<int16_t> percents;
  std::vector<WPARAM> commands;
  int abortFromPercent = 1000;  // answer 0xFFFF to the first percentage >= this
  int abortOnHundred = 0;       // answer 0xFFFF to the n-th notification of 100 (0: never)
  int hundreds = 0;
  std::vector<DecodeStatus> reentered;  // results of ExtractEntry called from a handler
};

// Global so that the free window procedure can reach the current test's record. SetUp sets it and
// TearDown clears it.
Receiver* receiver = nullptr;

// Runs a second extraction while the outer one is still inside the engine and stores its status.
// It writes outside the test's folder, so the Abort tests' file count is unaffected.
void Reenter() {
  const fs::path out = fs::path(testpaths::GenData("core_scratch")) / "win_reentered.bin";
  receiver->reentered.push_back(ExtractEntry(Archive("stored_one_byte").c_str(),
                                             out.string().c_str(), 0, 0, nullptr, 0));
}

// For WM_COMMAND, lParam points to the percentage as an int16_t. Writing 0xFFFF into it is how
// this receiver asks for an abort. hundreds is incremented before the comparison, so
// abortOnHundred = n picks the n-th notification of 100.
LRESULT CALLBACK ReceiverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      auto* percent = reinterpret_cast<int16_t*>(lParam);
      receiver->commands.push_back(wParam);
      receiver->percents.push_back(*percent);
      if (*percent == 100) ++receiver->hundreds;
      if (*percent >= receiver->abortFromPercent ||
          (*percent == 100 && receiver->hundreds == receiver->abortOnHundred))
        *percent = int16_t(0xFFFF);
      return 0;
    }
    case kReenterMessage:
      Reenter();
      return 0;
    case WM_TIMER:
      KillTimer(window, kReenterTimer);
      Reenter();
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ReceiverProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KorvEngineReceiver";
    RegisterClassA(&wc);  // fails harmlessly when already registered
    window_ = CreateWindowExA(0, "KorvEngineReceiver", "receiver", WS_OVERLAPPEDWINDOW, 0, 0,
                              100, 100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
    receiver = &receiver_;
    dir_ = Scratch();
  }
  // Destroys the window and drains the thread's queue, so a posted message or timer cannot reach
  // the next test after receiver is cleared.
  void TearDown() override {
    DestroyWindow(window_);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    receiver = nullptr;
  }
  // Extracts the named fixture to out.bin in the test's folder, with progress sent to this test's
  // window under the given command id.
  DecodeStatus Extract(const std::string& name, int16_t command = kCommand) {
    return ExtractEntry(Archive(name).c_str(), (dir_ / "out.bin").string().c_str(), 0, 0,
                        window_, command);
  }
  HWND window_ = nullptr;
  Receiver receiver_;
  fs::path dir_;
};

}  // namespace

// The first notification is 0 and the values never fall. 100 arrives twice: once for the last
// chunk and once for the closing notification.
TEST_F(WindowTest, PercentagesRiseTo100PastAMillionBytes) {
  EXPECT_EQ(Extract("stored_several_mb"), StatusOk);  // 3 MB: percentages in floating point
  ASSERT_GE(receiver_.percents.size(), 20u);
  EXPECT_EQ(receiver_.percents.front(), 0);  // the opening notification
  for (size_t i = 1; i < receiver_.percents.size(); ++i)
    EXPECT_GE(receiver_.percents[i], receiver_.percents[i - 1]) << "notification " << i;
  EXPECT_EQ(receiver_.percents.back(), 100);
  EXPECT_EQ(receiver_.hundreds, 2);  // the last chunk, then the closing notification
  EXPECT_EQ(ReadFile(dir_ / "out.bin"),
            ReadFile(testpaths::GenData("stored_entries/stored_several_mb.data")));
}

// A command id of -2 must arrive as 0xFFFFFFFE, the 32-bit sign extension, and not as 0xFFFE.
TEST_F(WindowTest, CommandIdIsSignExtendedTo32Bits) {
  EXPECT_EQ(Extract("stored_one_byte", -2), StatusOk);
  ASSERT_FALSE(receiver_.commands.empty());
  for (WPARAM w : receiver_.commands) EXPECT_EQ(w, WPARAM(0xFFFFFFFEu));
}

struct AbortRow {
  const char* name;
  const char* archive;
  int abortFromPercent;
  int abortOnHundred;
};

class Abort : public WindowTest, public ::testing::WithParamInterface<AbortRow> {};

// An existing "old" out.bin must keep its content, no other file may appear in the folder, and the
// engine must no longer be busy after the abort.
TEST_P(Abort, ReceiverAnswering0xFFFFLeavesNoFileAndTheOldOneIntact) {
  const AbortRow r = GetParam();
  { std::ofstream(dir_ / "out.bin", std::ios::binary) << "old"; }
  receiver_.abortFromPercent = r.abortFromPercent;
  receiver_.abortOnHundred = r.abortOnHundred;
  EXPECT_EQ(Extract(r.archive), StatusAborted);
  EXPECT_EQ(ReadFile(dir_ / "out.bin"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  EXPECT_FALSE(Engine.Busy);
}

// Rows aborting at the second 100 hit only the closing notification. The empty entry is aborted at
// its first 100, which the row's name calls its closing notification.
INSTANTIATE_TEST_SUITE_P(
    Receiver, Abort,
    ::testing::Values(AbortRow{"midway", "stored_several_mb", 30, 0},
                      AbortRow{"at_closing_notification_only", "stored_several_mb", 1000, 2},
                      AbortRow{"closing_of_a_one_byte_entry", "stored_one_byte", 1000, 2},
                      AbortRow{"closing_of_an_empty_entry", "stored_empty", 1000, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The posted message is handled while the outer extraction pumps messages. The nested call must
// return StatusBusy, and the outer one must still finish its one-byte output.
TEST_F(WindowTest, ExtractionFromAPostedMessageIsRefusedAsBusy) {
  PostMessageA(window_, kReenterMessage, 0, 0);  // handled by the engine's first pump
  EXPECT_EQ(Extract("stored_one_byte"), StatusOk);
  ASSERT_EQ(receiver_.reentered.size(), 1u);
  EXPECT_EQ(receiver_.reentered[0], StatusBusy);
  EXPECT_FALSE(Engine.Busy);
  EXPECT_EQ(ReadFile(dir_ / "out.bin").size(), 1u);
}

TEST_F(WindowTest, ExtractionFromATimerDuringTheCopyIsRefusedAsBusy) {
  // The timer is due after 10 ms and the 50 ms sleep passes first, so it fires at the extraction's
  // first pump.
  SetTimer(window_, kReenterTimer, 10, nullptr);
  Sleep(50);  // due before the extraction starts: fires at its first pump
  EXPECT_EQ(Extract("stored_several_mb"), StatusOk);
  ASSERT_EQ(receiver_.reentered.size(), 1u);
  EXPECT_EQ(receiver_.reentered[0], StatusBusy);
}

// With no window, the last argument is a key code. F12 is not held, so the extraction runs to the
// end and no notification is sent.
TEST_F(WindowTest, NoWindowAndAKeyThatIsUpChangesNothing) {
  EXPECT_EQ(ExtractEntry(Archive("stored_32769").c_str(), (dir_ / "out.bin").string().c_str(), 0,
                         0, nullptr, VK_F12),
            StatusOk);
  EXPECT_TRUE(receiver_.percents.empty());
}

// The key is pressed through SendInput and the queue is pumped. If the key state still reads up,
// the test is skipped. Otherwise the extraction must abort, and after the key is released the
// folder must be empty.
TEST_F(WindowTest, NoWindowAndTheAbortKeyDownAborts) {
  INPUT key = {};
  key.type = INPUT_KEYBOARD;
  key.ki.wVk = VK_F11;
  ASSERT_EQ(SendInput(1, &key, sizeof key), 1u);
  platform::PumpThreadMessages(nullptr);
  if (!(GetAsyncKeyState(VK_F11) & 0x8000)) GTEST_SKIP() << "no synthetic key state here";
  EXPECT_EQ(ExtractEntry(Archive("stored_several_mb").c_str(),
                         (dir_ / "out.bin").string().c_str(), 0, 0, nullptr, VK_F11),
            StatusAborted);
  key.ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(1, &key, sizeof key);
  platform::PumpThreadMessages(nullptr);
  EXPECT_TRUE(fs::is_empty(dir_));
}

// A WM_QUIT removed by a pump must be put back with its exit code, and it must appear exactly once
// even after two pumps.
TEST(Pump, QuitMessageTakenFromTheQueueIsPutBack) {
  PostQuitMessage(7);
  platform::PumpThreadMessages(nullptr);
  platform::PumpThreadMessages(nullptr);  // a second pump must not swallow it either
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_QUIT));
  EXPECT_EQ(msg.wParam, WPARAM(7));
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

struct TimeRow {
  const char* name;
  const char* archive;
  WORD year, month, day, hour, minute, second;
};

class LocalTime : public ::testing::TestWithParam<TimeRow> {};

// The file's last-write time, turned into local time, must equal the date and time stored in the
// entry. The second row checks an entry that is followed by a data descriptor without a signature.
TEST_P(LocalTime, LastWriteTimeReadsBackAsTheEntrysLocalTime) {
  const TimeRow r = GetParam();
  const fs::path dir = Scratch();
  const std::string out = (dir / "out.bin").string();
  ASSERT_EQ(ExtractEntry(Archive(r.archive).c_str(), out.c_str(), 0, 0, nullptr, 0), StatusOk);
  HANDLE h = CreateFileA(out.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME written, local;
  SYSTEMTIME st;
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
  CloseHandle(h);
  ASSERT_TRUE(FileTimeToLocalFileTime(&written, &local));
  ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
  EXPECT_EQ(st.wYear, r.year);
  EXPECT_EQ(st.wMonth, r.month);
  EXPECT_EQ(st.wDay, r.day);
  EXPECT_EQ(st.wHour, r.hour);
  EXPECT_EQ(st.wMinute, r.minute);
  EXPECT_EQ(st.wSecond, r.second);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, LocalTime,
    ::testing::Values(TimeRow{"summer_date", "stored_one_byte", 2021, 7, 14, 15, 26, 34},
                      TimeRow{"after_a_descriptor", "descriptor_without_signature", 2021, 7, 14,
                              15, 26, 34}),
    [](const auto& info) { return std::string(info.param.name); });
