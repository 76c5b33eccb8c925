// korvtest: the end-to-end tests' hands and eyes under Wine. Runs a script of steps against the
// updater: starts it, finds its windows by class and title, reads texts, rectangles, list rows
// and the progress bar, presses buttons (BM_CLICK) and closes windows (WM_CLOSE), and checks the
// exit code. Usage: korvtest <script file>; the script is UTF-8, one step per line, fields
// separated by tabs, written by steps.py (its escapes are read here by SplitLine). Paths in it may
// hold any letters: they reach Win32 in UTF-16.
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
    if (process_) {
      DWORD code;
      if (GetExitCodeProcess(process_, &code) && code == STILL_ACTIVE) TerminateProcess(process_, 99);
      CloseHandle(process_);
    }
    if (!textsFile_.empty()) DeleteFileW(textsFile_.c_str());
  }

  void Run(const Fields& f) {
    const std::string& op = f[0];
    auto need = [&](size_t n) {
      if (f.size() < n + 1) throw Failure(op + " needs " + std::to_string(n) + " arguments");
    };
    if (op == "attrib") { need(2); Attrib(f[1], f[2]); }
    else if (op == "start") { need(1); Start(f[1]); }
    else if (op == "main") { main_ = current_ = WaitWindow("TfrmUpdate", "Korvalinth Update [Ver 2.2.3.2]", true); mainSeen_ = Now(); }
    else if (op == "window") { need(2); current_ = WaitWindow(f[1], f[2], true); }
    else if (op == "box") { need(2); Box(f[1], f[2]); }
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
    else if (op == "exit") { need(1); Exit(std::atoi(f[1].c_str()), false); }
    else if (op == "exitquiet") { need(1); Exit(std::atoi(f[1].c_str()), true); }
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

  void Start(const std::string& program) {
    wchar_t temp[MAX_PATH], texts[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    GetTempFileNameW(temp, L"kvt", 0, texts);
    textsFile_ = texts;
    SetEnvironmentVariableW(L"KORVTEST_TEXTS", texts);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring wideProgram = platform::Wide(program);
    std::wstring commandLine = L"\"" + wideProgram + L"\"";
    if (!CreateProcessW(wideProgram.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &info))
      throw Failure("cannot start " + program + " (error " + std::to_string(GetLastError()) + ")");
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
    HookLabels(info.dwThreadId);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    started_ = Now();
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

  HWND WaitWindow(const std::string& cls, const std::string& title, bool visibleOnly) {
    ULONGLONG until = Now() + DefaultTimeoutMs;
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
      Wait(5);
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
      Wait(5);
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
      Wait(5);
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

  void Exit(int want, bool quiet) {
    ULONGLONG until = Now() + DefaultTimeoutMs;
    while (Alive()) {
      Pump();
      if (quiet)
        for (HWND window : Windows("", "", true))
          if (window != main_) throw Failure("a window showed: " + ClassOf(window) + " " + Quoted(TextOf(window)));
      if (Now() > until) throw Failure("program did not end");
      Wait(5);
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    if (static_cast<int>(code) != want) throw Failure("exit code " + std::to_string(code));
  }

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
