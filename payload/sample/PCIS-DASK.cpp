// Stand-in for the PCI card's driver installer: shows a window titled
// "PCIS-DASK - InstallShield Wizard" for a while, writes the two driver files into the system
// directory ("pci-dask.dll" and "drivers\pci6308.sys"), closes its window and exits. The files
// only mark the driver as installed; they hold a line of text, not a driver.
#include <windows.h>

#include <string>

namespace {

const char kClassName[] = "PcisDaskSetupWizard";
const char kTitle[] = "PCIS-DASK - InstallShield Wizard";
const UINT kShownMs = 10000;  // long enough to be seen by the updater's first look (7 s)
const UINT_PTR kFinishTimer = 1;

std::string SystemDirectory() {
  char buffer[MAX_PATH] = {};
  UINT length = GetSystemDirectoryA(buffer, MAX_PATH);
  return std::string(buffer, length < MAX_PATH ? length : 0);
}

bool WriteTextFile(const std::string& path, const char* text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const DWORD size = static_cast<DWORD>(lstrlenA(text));
  const bool ok = WriteFile(file, text, size, &written, nullptr) && written == size;
  CloseHandle(file);
  return ok;
}

bool InstallDriverFiles() {
  const std::string system = SystemDirectory();
  if (system.empty()) return false;
  CreateDirectoryA((system + "\\drivers").c_str(), nullptr);
  const bool dll = WriteTextFile(system + "\\pci-dask.dll", "PCIS-DASK driver library (sample)\r\n");
  const bool sys = WriteTextFile(system + "\\drivers\\pci6308.sys", "PCI-6308 driver (sample)\r\n");
  return dll && sys;
}

LRESULT CALLBACK WizardWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      CreateWindowExA(0, "STATIC", "Installing the PCIS-DASK driver package...",
                      WS_CHILD | WS_VISIBLE | SS_CENTER, 10, 40, 360, 20, window, nullptr,
                      GetModuleHandleA(nullptr), nullptr);
      SetTimer(window, kFinishTimer, kShownMs, nullptr);
      return 0;
    case WM_TIMER:
      KillTimer(window, kFinishTimer);
      PostQuitMessage(InstallDriverFiles() ? 0 : 1);
      DestroyWindow(window);
      return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = WizardWindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  if (!RegisterClassA(&wc)) return 1;
  HWND window = CreateWindowExA(0, kClassName, kTitle, WS_OVERLAPPED | WS_CAPTION, CW_USEDEFAULT,
                                CW_USEDEFAULT, 400, 140, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);
  MSG msg;
  int code = 0;
  while (true) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got <= 0) {
      code = got == 0 ? static_cast<int>(msg.wParam) : 1;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return code;
}
