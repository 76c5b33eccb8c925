// Program entry: the update window as the main window, then the message loop.
#include <windows.h>

#include <memory>

#include "app/UpdateUnit.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  forms::Application.Initialize();
  auto window = std::make_unique<TfrmUpdate>();
  forms::Application.Run();
  window.reset();
  return forms::Application.ExitCode();
}
