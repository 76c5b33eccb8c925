/* korvhook.dll: a window-procedure hook that korvtest puts on the updater's thread. It writes
   every text given to a label ("Static" window) to the file named by the updater's environment
   variable KORVTEST_TEXTS, one "<class of the label's parent>\t<text>" line each (the text in
   UTF-8; a Unicode window's text arrives as UTF-16), so that the tests see texts that show only
   for a moment before the program ends. */
#include <windows.h>

__declspec(dllexport) LRESULT CALLBACK LabelTextHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const CWPSTRUCT* call = (const CWPSTRUCT*)lParam;
    char cls[64], parentClass[64], path[MAX_PATH];
    if (call->message == WM_SETTEXT && call->lParam && GetClassNameA(call->hwnd, cls, sizeof cls) &&
        lstrcmpiA(cls, "Static") == 0 &&
        GetEnvironmentVariableA("KORVTEST_TEXTS", path, sizeof path) > 0) {
      HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                OPEN_ALWAYS, 0, NULL);
      if (file != INVALID_HANDLE_VALUE) {
        /* A label of a Unicode window gets its text in UTF-16: written as UTF-8. */
        const char* text = (const char*)call->lParam;
        char utf8[2048];
        DWORD written;
        if (IsWindowUnicode(call->hwnd)) {
          int n = WideCharToMultiByte(CP_UTF8, 0, (const wchar_t*)call->lParam, -1, utf8,
                                      sizeof utf8, NULL, NULL);
          if (n <= 0) utf8[0] = 0;
          text = utf8;
        }
        if (!GetClassNameA(GetParent(call->hwnd), parentClass, sizeof parentClass))
          parentClass[0] = 0;
        WriteFile(file, parentClass, lstrlenA(parentClass), &written, NULL);
        WriteFile(file, "\t", 1, &written, NULL);
        WriteFile(file, text, lstrlenA(text), &written, NULL);
        WriteFile(file, "\n", 1, &written, NULL);
        CloseHandle(file);
      }
    }
  }
  return CallNextHookEx(NULL, code, wParam, lParam);
}
