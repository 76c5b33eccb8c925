// korvtest: the end-to-end tests' hands and eyes under Wine. Runs a script of steps against the
// updater: starts it (also again, as further instances), finds its windows by class and title,
// reads texts, rectangles, list rows and the progress bar, presses buttons (BM_CLICK) and closes
// windows (WM_CLOSE), checks the exit code and reads the run's log. Usage: korvtest <script
// file>; the script is UTF-8, one step per line, fields separated by tabs, written by steps.py
// (its escapes are read here by SplitLine). Paths in it may hold any letters: they reach Win32 in
// UTF-16.
// Prints one line per step and "PASS" at the end; on the first failing step it prints
// "FAIL line N: ...", ends the updater and exits with 1.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win32/wide.h"

namespace {

using Fields = std::vector<std::string>;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr DWORD DefaultTimeoutMs = 30000;

ULONGLONG Now() { return GetTickCount64(); }

std::string ClassOf(HWND window) {
  char name[256] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string TextOf(HWND window) {
  char text[1024] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The lines of a UTF-8 text file (without their "\r\n" or "\n"); false when it cannot be read.
bool ReadLines(const std::wstring& path, std::vector<std::string>& lines) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(_wfopen(path.c_str(), L"rb"), std::fclose);
  if (!file) return false;
  std::string text;
  char chunk[4096];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) text.append(chunk, got);
  lines.clear();
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return true;
}

// Parses "\t"-separated fields; "\n" and "\\" escapes inside a field (steps.py writes them).
Fields SplitLine(const std::string& line) {
  Fields fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size() && (line[i + 1] == 'n' || line[i + 1] == '\\')) {
      fields.back() += line[++i] == 'n' ? '\n' : '\\';
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

class Session {
 public:
  ~Session() {
    for (const Started& started : started_list_) {
      DWORD code;
      if (GetExitCodeProcess(started.process, &code) && code == STILL_ACTIVE)
        TerminateProcess(started.process, 99);
      CloseHandle(started.process);
    }
    if (!textsFile_.empty()) DeleteFileW(textsFile_.c_str());
  }

  void Run(const Fields& f) {
    const std::string& op = f[0];
    auto need = [&](size_t n) {
      if (f.size() < n + 1) throw Failure(op + " needs " + std::to_string(n) + " arguments");
    };
    if (op == "attrib") { need(2); Attrib(f[1], f[2]); }
    else if (op == "start") { need(1); Start(f[1], f.size() > 2 ? f[2] : ""); }
    else if (op == "again") { Start(program_, f.size() > 1 ? f[1] : ""); }
    else if (op == "use") { need(1); Use(std::atoi(f[1].c_str())); }
    else if (op == "main") { main_ = current_ = WaitWindow("TfrmUpdate", "Korvalinth Update [Ver 2.2.3.2]", true); mainSeen_ = Now(); }
    else if (op == "window") { need(2); current_ = WaitWindow(f[1], f[2], true, TimeoutArg(f, 3)); }
    else if (op == "box") { need(2); Box(f[1], f[2]); }
    else if (op == "boxhas") { need(2); BoxHas(f[1], f[2]); }
    else if (op == "log") { need(2); Log(f[1], Fields(f.begin() + 2, f.end())); }
    else if (op == "logcount") { need(3); LogCount(f[1], f[2], std::atoi(f[3].c_str())); }
    else if (op == "nofile") { need(1); NoFile(f[1]); }
    else if (op == "titled") { need(2); Titled(f[1], std::atoi(f[2].c_str()), true); }
    else if (op == "notitled") { need(2); Titled(f[1], std::atoi(f[2].c_str()), false); }
    else if (op == "press") { need(1); Press(f[1]); }
    else if (op == "close") { PostMessageA(current_, WM_CLOSE, 0, 0); }
    else if (op == "closemain") { PostMessageA(main_, WM_CLOSE, 0, 0); }
    else if (op == "label") { need(1); WaitLabel(f[1], f.size() > 2 ? std::atoi(f[2].c_str()) : DefaultTimeoutMs); }
    else if (op == "labelseen") { need(1); LabelSeen(f[1], f.size() > 2 ? std::atoi(f[2].c_str()) : DefaultTimeoutMs); }
    else if (op == "kill") { TerminateProcess(process_, 0); WaitForSingleObject(process_, 5000); }
    else if (op == "client") { need(2); Client(std::atoi(f[1].c_str()), std::atoi(f[2].c_str())); }
    else if (op == "rect") { need(6); Rect(f); }
    else if (op == "centred") { need(1); Centred(f[1]); }
    else if (op == "rows") { Rows(Fields(f.begin() + 1, f.end())); }
    else if (op == "selected") { need(1); Selected(std::atoi(f[1].c_str())); }
    else if (op == "after") { need(2); After(std::atoi(f[1].c_str()), std::atoi(f[2].c_str())); }
    else if (op == "count") { need(3); Count(f[1], f[2], std::atoi(f[3].c_str())); }
    else if (op == "bar") { need(1); Bar(std::atoi(f[1].c_str())); }
    else if (op == "barstill") { need(1); BarStill(std::atoi(f[1].c_str())); }
    else if (op == "key") { need(1); Key(f[1]); }
    else if (op == "select") { need(1); SendMessageA(Child(current_, "ListBox", 0), LB_SETCURSEL, std::atoi(f[1].c_str()), 0); }
    else if (op == "shot") { need(1); Shot(f[1]); }
    else if (op == "autoanswer") { need(1); AutoAnswer(f[1]); }
    else if (op == "animation") { need(1); Animation(std::atoi(f[1].c_str())); }
    else if (op == "sleep") { need(1); Wait(std::atoi(f[1].c_str())); }
    else if (op == "exit") { need(1); Exit(std::atoi(f[1].c_str()), false, TimeoutArg(f, 2)); }
    else if (op == "exitquiet") { need(1); Exit(std::atoi(f[1].c_str()), true, TimeoutArg(f, 2)); }
    else throw Failure("unknown step " + op);
  }

 private:
  // attrib <path> <letters>: sets the attributes h (hidden), s (system), r (read-only).
  void Attrib(const std::string& path, const std::string& letters) {
    std::wstring wide = platform::Wide(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) throw Failure("no such path " + path);
    attributes &= ~FILE_ATTRIBUTE_NORMAL;
    for (char c : letters) {
      if (c == 'h') attributes |= FILE_ATTRIBUTE_HIDDEN;
      if (c == 's') attributes |= FILE_ATTRIBUTE_SYSTEM;
      if (c == 'r') attributes |= FILE_ATTRIBUTE_READONLY;
    }
    if (!SetFileAttributesW(wide.c_str(), attributes)) throw Failure("cannot set attributes of " + path);
    DWORD got = GetFileAttributesW(wide.c_str());
    if ((got & attributes) != attributes) throw Failure("attributes of " + path + " did not stick");
  }

  static DWORD TimeoutArg(const Fields& f, size_t index) {
    return f.size() > index ? static_cast<DWORD>(std::atoi(f[index].c_str())) : DefaultTimeoutMs;
  }

  // start <program> [arguments]: starts the program (quoted) with that command-line tail; it
  // becomes the process the other steps look at. again [arguments]: the same program once more,
  // as a further instance. use <n>: the steps look at the n-th process started (from 0) again.
  void Start(const std::string& program, const std::string& arguments) {
    if (textsFile_.empty()) {
      wchar_t temp[MAX_PATH], texts[MAX_PATH];
      GetTempPathW(MAX_PATH, temp);
      GetTempFileNameW(temp, L"kvt", 0, texts);
      textsFile_ = texts;
      SetEnvironmentVariableW(L"KORVTEST_TEXTS", texts);
    }
    if (program.empty()) throw Failure("nothing started before");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring wideProgram = platform::Wide(program);
    std::wstring commandLine = L"\"" + wideProgram + L"\"" + (arguments.empty() ? L"" : L" " + platform::Wide(arguments));
    if (!CreateProcessW(wideProgram.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &info))
      throw Failure("cannot start " + program + " (error " + std::to_string(GetLastError()) + ")");
    program_ = program;
    started_list_.push_back({info.hProcess, info.dwProcessId});
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
    main_ = current_ = nullptr;
    HookLabels(info.dwThreadId);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    started_ = Now();
  }

  void Use(int index) {
    if (index < 0 || static_cast<size_t>(index) >= started_list_.size())
      throw Failure("no process #" + std::to_string(index));
    process_ = started_list_[index].process;
    pid_ = started_list_[index].pid;
    main_ = current_ = nullptr;
  }

  // Puts korvhook.dll (beside this program) on the updater's thread.
  void HookLabels(DWORD thread) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dll(path, length);
    dll = dll.substr(0, dll.find_last_of(L'\\') + 1) + L"korvhook.dll";
    HMODULE module = LoadLibraryW(dll.c_str());
    auto* proc = module ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(
        GetProcAddress(module, "LabelTextHook"))) : nullptr;
    if (!proc || !SetWindowsHookExA(WH_CALLWNDPROC, proc, module, thread))
      throw Failure("cannot hook the updater's labels with " + platform::Utf8(dll));
  }

  // The texts the updater's labels were given so far, "<parent class>\t<text>" each.
  std::vector<std::string> TextsShown() {
    std::vector<std::string> lines;
    ReadLines(textsFile_, lines);
    return lines;
  }

  // How often a step that waits for something looks again. Each look asks the Wine server about
  // every window (or reads the texts file): at 5 ms, six cases side by side spent more CPU time
  // looking than the updaters did working.
  static constexpr DWORD PollMs = 25;

  // Sleeps that long while handling this thread's messages.
  void Wait(DWORD ms) {
    ULONGLONG until = Now() + ms;
    for (ULONGLONG now = Now(); now < until; now = Now()) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(until - now), QS_ALLINPUT);
      Pump();
    }
  }

  void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }

  bool Alive() {
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
  }

  std::vector<HWND> Windows(const std::string& cls, const std::string& title, bool visibleOnly) {
    struct Query {
      DWORD pid;
      const std::string* cls;
      const std::string* title;
      bool visibleOnly;
      std::vector<HWND> found;
    } query{pid_, &cls, &title, visibleOnly, {}};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
          auto* q = reinterpret_cast<Query*>(param);
          DWORD pid = 0;
          GetWindowThreadProcessId(window, &pid);
          if (pid != q->pid) return TRUE;
          if (q->visibleOnly && !IsWindowVisible(window)) return TRUE;
          if (!q->cls->empty() && ClassOf(window) != *q->cls) return TRUE;
          if (!q->title->empty() && TextOf(window) != *q->title) return TRUE;
          q->found.push_back(window);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&query));
    return query.found;
  }

  // window <class> <title> [ms]: waits for a visible window of the program (30 s by default).
  HWND WaitWindow(const std::string& cls, const std::string& title, bool visibleOnly,
                  DWORD timeoutMs = DefaultTimeoutMs) {
    ULONGLONG until = Now() + timeoutMs;
    while (Now() < until) {
      Pump();
      std::vector<HWND> found = Windows(cls, title, visibleOnly);
      if (!found.empty()) {
        currentSeen_ = Now();
        std::printf("  found %s %s after %llu ms\n", cls.c_str(), Quoted(title).c_str(),
                    currentSeen_ - started_);
        return found.front();
      }
      if (!Alive()) throw Failure("program ended before window " + cls + " " + Quoted(title));
      Wait(PollMs);
    }
    throw Failure("no window " + cls + " " + Quoted(title));
  }

  std::vector<HWND> Children(HWND parent, const std::string& cls) {
    std::vector<HWND> result;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      if (cls.empty() || ClassOf(child) == cls) result.push_back(child);
    return result;
  }

  HWND Child(HWND parent, const std::string& cls, size_t index) {
    std::vector<HWND> children = Children(parent, cls);
    if (index >= children.size()) throw Failure("no child " + cls + " #" + std::to_string(index));
    return children[index];
  }

  // box <title> <text>: a message box of the program with this title and exactly this text.
  void Box(const std::string& title, const std::string& text) {
    current_ = WaitWindow("#32770", title, true);
    HWND textControl = GetDlgItem(current_, 0xFFFF);
    std::string shown = textControl ? TextOf(textControl) : "";
    if (shown != text) throw Failure("box text " + Quoted(shown) + ", expected " + Quoted(text));
  }

  // boxhas <title> <text>: a message box of the program with this title whose text holds this.
  void BoxHas(const std::string& title, const std::string& part) {
    current_ = WaitWindow("#32770", title, true);
    HWND textControl = GetDlgItem(current_, 0xFFFF);
    std::string shown = textControl ? TextOf(textControl) : "";
    if (shown.find(part) == std::string::npos)
      throw Failure("box text " + Quoted(shown) + " lacks " + Quoted(part));
  }

  // The file a log step names: "default" is KorvalinthUpdate.log in the temporary folder,
  // "default.1" the one kept before it; anything else is a path.
  static std::string LogPath(const std::string& which) {
    if (which.rfind("default", 0) != 0) return which;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return platform::Utf8(temp) + "KorvalinthUpdate.log" + which.substr(7);
  }

  // Whether `pattern` occurs in `text`; "*" in it stands for any run of characters, "?" for one.
  static bool Holds(const std::string& text, const std::string& pattern) {
    std::function<bool(size_t, size_t)> at = [&](size_t t, size_t p) {
      if (p == pattern.size()) return true;
      if (pattern[p] == '*') return at(t, p + 1) || (t < text.size() && at(t + 1, p));
      return t < text.size() && (pattern[p] == '?' || pattern[p] == text[t]) && at(t + 1, p + 1);
    };
    for (size_t start = 0; start <= text.size(); ++start)
      if (at(start, 0)) return true;
    return false;
  }

  // The lines of a log file, which must be valid UTF-8.
  std::vector<std::string> LogLines(const std::string& which) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(_wfopen(platform::Wide(LogPath(which)).c_str(), L"rb"),
                                               std::fclose);
    if (!file) throw Failure("no log " + LogPath(which));
    std::string bytes;
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) bytes.append(chunk, got);
    if (!bytes.empty() && !MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                               static_cast<int>(bytes.size()), nullptr, 0))
      throw Failure("log " + which + " is not UTF-8");
    std::vector<std::string> lines;
    std::istringstream split(bytes);
    for (std::string line; std::getline(split, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  void PrintLog(const std::string& which, const std::vector<std::string>& lines) {
    std::printf("  log %s:\n", which.c_str());
    for (const std::string& line : lines) std::printf("    %s\n", line.c_str());
  }

  // log <file> <pattern>...: the log has lines holding the patterns (see Holds), in this order,
  // each on a line after the one before.
  void Log(const std::string& which, const Fields& parts) {
    std::vector<std::string> lines = LogLines(which);
    size_t at = 0;
    for (const std::string& part : parts) {
      while (at < lines.size() && !Holds(lines[at], part)) ++at;
      if (at == lines.size()) {
        PrintLog(which, lines);
        throw Failure("log " + which + " has no line with " + Quoted(part) + " where expected");
      }
      ++at;
    }
  }

  // logcount <file> <pattern> <n>: exactly n lines of the log hold the pattern.
  void LogCount(const std::string& which, const std::string& pattern, int want) {
    std::vector<std::string> lines = LogLines(which);
    int got = static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                             [&](const std::string& line) { return Holds(line, pattern); }));
    if (got != want) {
      PrintLog(which, lines);
      throw Failure("log " + which + ": " + std::to_string(got) + " lines with " + Quoted(pattern));
    }
  }

  void NoFile(const std::string& which) {
    if (GetFileAttributesW(platform::Wide(LogPath(which)).c_str()) != INVALID_FILE_ATTRIBUTES)
      throw Failure(LogPath(which) + " exists");
  }

  // titled|notitled <text> <ms>: a top-level window of any program whose title holds the text
  // shows within that time / does not show during that time.
  void Titled(const std::string& part, int ms, bool want) {
    ULONGLONG until = Now() + ms;
    do {
      HWND found = nullptr;
      for (HWND w = GetTopWindow(nullptr); w && !found; w = GetWindow(w, GW_HWNDNEXT))
        if (IsWindowVisible(w) && TextOf(w).find(part) != std::string::npos) found = w;
      if (found && !want) throw Failure("a window showed: " + Quoted(TextOf(found)));
      if (found) return;
      Wait(20);
    } while (Now() < until);
    if (want) throw Failure("no window titled like " + Quoted(part));
  }

  static std::string WithoutAmpersand(std::string text) {
    std::string out;
    for (char c : text)
      if (c != '&') out += c;
    return out;
  }

  void Press(const std::string& caption) {
    for (HWND button : Children(current_, "Button"))
      if (WithoutAmpersand(TextOf(button)) == caption) {
        PostMessageA(button, BM_CLICK, 0, 0);
        return;
      }
    throw Failure("no button " + Quoted(caption));
  }

  std::string LabelText() { return TextOf(Child(main_, "Static", 0)); }

  void WaitLabel(const std::string& text, DWORD timeoutMs) {
    ULONGLONG until = Now() + timeoutMs;
    std::string shown;
    do {
      Pump();
      shown = LabelText();
      if (shown == text) return;
      Wait(PollMs);
    } while (Now() < until);
    throw Failure("label " + Quoted(shown) + ", expected " + Quoted(text));
  }

  // labelseen <text> [ms]: the update window's label took this text (also when the program has
  // ended since). It returns as soon as the text is seen; the default wait is long, as the search
  // before it may take many seconds on a busy machine.
  void LabelSeen(const std::string& text, DWORD timeoutMs) {
    ULONGLONG until = Now() + timeoutMs;
    std::vector<std::string> shown;
    do {
      shown = TextsShown();
      for (const std::string& line : shown)
        if (line == "TfrmUpdate\t" + text) return;
      Wait(PollMs);
    } while (Now() < until);
    std::string seen;
    for (const std::string& line : shown) seen += " " + Quoted(line);
    throw Failure("label text " + Quoted(text) + " never shown; shown:" + seen);
  }

  void Client(int width, int height) {
    RECT client;
    GetClientRect(current_, &client);
    if (client.right != width || client.bottom != height)
      throw Failure("client " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
  }

  // rect <class> <index> <left> <top> <width> <height>: a child's rectangle in the client area.
  void Rect(const Fields& f) {
    HWND child = Child(current_, f[1], std::atoi(f[2].c_str()));
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, current_, reinterpret_cast<POINT*>(&r), 2);
    int want[4] = {std::atoi(f[3].c_str()), std::atoi(f[4].c_str()), std::atoi(f[5].c_str()),
                   std::atoi(f[6].c_str())};
    int got[4] = {r.left, r.top, r.right - r.left, r.bottom - r.top};
    for (int i = 0; i < 4; ++i)
      if (got[i] != want[i]) {
        char text[128];
        std::snprintf(text, sizeof text, "%s #%s at %d,%d %dx%d", f[1].c_str(), f[2].c_str(),
                      got[0], got[1], got[2], got[3]);
        throw Failure(text);
      }
  }

  // centred screen|main: the current window's centre is the screen's or the main window's
  // (within a pixel, for odd differences in size).
  void Centred(const std::string& over) {
    RECT r, area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    GetWindowRect(current_, &r);
    if (over == "main") GetWindowRect(main_, &area);
    int dx = (r.left + r.right) - (area.left + area.right);
    int dy = (r.top + r.bottom) - (area.top + area.bottom);
    if (dx < -2 || dx > 2 || dy < -2 || dy > 2)
      throw Failure("off centre by " + std::to_string(dx / 2) + "," + std::to_string(dy / 2));
  }

  void Rows(const Fields& want) {
    HWND list = Child(current_, "ListBox", 0);
    int count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
    Fields got;
    for (int i = 0; i < count; ++i) {
      wchar_t wide[1024] = L"";
      SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(wide));
      char text[1024] = "";
      WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
      got.push_back(text);
    }
    if (got != want) {
      std::string shown;
      for (const std::string& row : got) shown += " " + Quoted(row);
      throw Failure("rows:" + shown);
    }
  }

  void Selected(int want) {
    int got = static_cast<int>(SendMessageA(Child(current_, "ListBox", 0), LB_GETCURSEL, 0, 0));
    if (got != want) throw Failure("selected row " + std::to_string(got));
  }

  // after <min> <max>: the current window appeared that many ms after the main window.
  void After(int minMs, int maxMs) {
    long long gap = static_cast<long long>(currentSeen_) - static_cast<long long>(mainSeen_);
    std::printf("  %lld ms after the main window\n", gap);
    if (gap < minMs || gap > maxMs) throw Failure("appeared after " + std::to_string(gap) + " ms");
  }

  void Count(const std::string& cls, const std::string& title, int want) {
    int got = static_cast<int>(Windows(cls, title, true).size());
    if (got != want) throw Failure(std::to_string(got) + " windows " + cls + " " + Quoted(title));
  }

  int BarPosition() {
    return static_cast<int>(SendMessageA(Child(main_, "msctls_progress32", 0), PBM_GETPOS, 0, 0));
  }

  void Bar(int want) {
    int got = BarPosition();
    if (got != want) throw Failure("bar at " + std::to_string(got));
  }

  // barstill <ms>: the bar does not move for that long.
  void BarStill(int ms) {
    int first = BarPosition();
    ULONGLONG until = Now() + ms;
    while (Now() < until) {
      Wait(20);
      if (BarPosition() != first) throw Failure("bar moved from " + std::to_string(first));
    }
  }

  // key escape|enter: the key goes to the current window's first list box or button, as typed.
  void Key(const std::string& name) {
    WPARAM vk = name == "escape" ? VK_ESCAPE : name == "enter" ? VK_RETURN : 0;
    if (!vk) throw Failure("unknown key " + name);
    std::vector<HWND> targets = Children(current_, "ListBox");
    HWND target = targets.empty() ? current_ : targets.front();
    PostMessageA(target, WM_KEYDOWN, vk, 1);
    PostMessageA(target, WM_KEYUP, vk, 0xC0000001);
  }

  // shot <file.bmp>: the whole screen as a 24-bit bitmap file.
  void Shot(const std::string& path) {
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFOHEADER header{sizeof header, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY | CAPTUREBLT);
    GdiFlush();
    DWORD size = ((width * 3 + 3) & ~3) * height;
    BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(sizeof file + sizeof header + size), 0, 0,
                          static_cast<DWORD>(sizeof file + sizeof header)};
    std::unique_ptr<FILE, int (*)(FILE*)> out(_wfopen(platform::Wide(path).c_str(), L"wb"), std::fclose);
    bool written = out && std::fwrite(&file, sizeof file, 1, out.get()) == 1 &&
                   std::fwrite(&header, sizeof header, 1, out.get()) == 1 &&
                   std::fwrite(bits, size, 1, out.get()) == 1;
    if (out && std::fclose(out.release()) != 0) written = false;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!written) throw Failure("cannot write " + path);
  }

  // autoanswer <shot prefix>: until the program ends, tells what the update window's label
  // shows and answers every other window of the program: a screenshot <prefix>-N.bmp, then the
  // first of the buttons Yes, OK that it has. Prints the exit code.
  void AutoAnswer(const std::string& shotPrefix) {
    std::vector<HWND> answered;
    size_t labelsTold = 0;
    int shots = 0;
    auto tellLabels = [&] {
      std::vector<std::string> shown = TextsShown();
      for (; labelsTold < shown.size(); ++labelsTold)
        if (shown[labelsTold].rfind("TfrmUpdate\t", 0) == 0)
          std::printf("  window says: %s\n", Quoted(shown[labelsTold].substr(11)).c_str());
    };
    ULONGLONG until = Now() + 600000;
    while (Alive() && Now() < until) {
      tellLabels();
      for (HWND window : Windows("", "", true)) {
        if (window == main_ || std::find(answered.begin(), answered.end(), window) != answered.end())
          continue;
        Wait(400);  // let it paint
        std::string text = ClassOf(window) == "#32770" ? TextOf(GetDlgItem(window, 0xFFFF)) : "";
        Shot(shotPrefix + "-" + std::to_string(++shots) + ".bmp");
        std::string pressed;
        for (const char* choice : {"Yes", "OK"})
          for (HWND button : Children(window, "Button"))
            if (pressed.empty() && WithoutAmpersand(TextOf(button)) == choice) {
              PostMessageA(button, BM_CLICK, 0, 0);
              pressed = choice;
            }
        std::printf("  dialog %s %s -> %s\n", Quoted(TextOf(window)).c_str(), Quoted(text).c_str(),
                    pressed.empty() ? "left alone" : ("pressed " + pressed).c_str());
        answered.push_back(window);
      }
      Wait(20);
    }
    tellLabels();
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    std::printf("  program ended with exit code %lu\n", code);
  }

  // animation <ms>: watches the bar that long while the search runs: it must step by one from 0
  // to 10 and wrap back to 0.
  void Animation(int ms) {
    ULONGLONG until = Now() + ms;
    int last = BarPosition();
    std::string seen = std::to_string(last);
    bool wrapped = false;
    while (Now() < until && Alive()) {
      Wait(20);
      int pos = BarPosition();
      if (pos == last) continue;
      seen += " " + std::to_string(pos);
      if (pos == 0 && last == 10) wrapped = true;
      else if (pos != last + 1) throw Failure("bar went " + seen);
      last = pos;
    }
    std::printf("  bar: %s\n", seen.c_str());
    if (!wrapped) throw Failure("bar never wrapped: " + seen);
  }

  void Exit(int want, bool quiet, DWORD timeoutMs) {
    ULONGLONG until = Now() + timeoutMs;
    while (Alive()) {
      Pump();
      if (quiet)
        for (HWND window : Windows("", "", true))
          if (window != main_) throw Failure("a window showed: " + ClassOf(window) + " " + Quoted(TextOf(window)));
      if (Now() > until) throw Failure("program did not end");
      Wait(PollMs);
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    if (static_cast<int>(code) != want) throw Failure("exit code " + std::to_string(code));
  }

  struct Started {
    HANDLE process;
    DWORD pid;
  };
  std::vector<Started> started_list_;
  std::string program_;
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  std::wstring textsFile_;
  HWND main_ = nullptr;
  HWND current_ = nullptr;
  ULONGLONG started_ = 0, mainSeen_ = 0, currentSeen_ = 0;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: korvtest <script>\n");
    return 2;
  }
  std::vector<std::string> script;
  if (!ReadLines(argv[1], script)) {
    std::fprintf(stderr, "cannot read %s\n", platform::Utf8(argv[1]).c_str());
    return 2;
  }
  Session session;
  int number = 0;
  for (const std::string& line : script) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    Fields fields = SplitLine(line);
    std::printf("%d: %s\n", number, line.c_str());
    std::fflush(stdout);
    try {
      session.Run(fields);
    } catch (const Failure& failure) {
      std::printf("FAIL line %d: %s\n", number, failure.what());
      return 1;
    }
  }
  std::printf("PASS\n");
  return 0;
}
