// kestrane-sfx: the recipient's side of a self-extracting encrypted package.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include "app/win32/dll_search.h"
#include "app/win32/main_form.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  kestrane::win32::RestrictDllSearch();
  // The file dialogs and the shell's handlers expect a single-threaded apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  int exitCode = 0;
  {
    kestrane::win32::MainForm form(instance);
    if (form.Build()) {
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (form.HandleKey(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      exitCode = static_cast<int>(msg.wParam);
    } else {
      exitCode = 1;
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return exitCode;
}
