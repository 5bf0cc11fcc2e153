// kestrane-sfx: the recipient's side of a self-extracting encrypted package.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <exception>
#include <string>

#include "app/win32/dll_search.h"
#include "app/win32/main_form.h"
#include "app/win32/win32_text.h"
#include "frontend/text_ids.h"

namespace {

int RunProgram(HINSTANCE instance) {
  kestrane::win32::MainForm form(instance);
  if (!form.Build()) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (form.HandleKey(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  form.RethrowFailure();
  return static_cast<int>(msg.wParam);
}

// The last word when something unforeseen escapes: a box, rather than a silent end.
void FatalBox(HINSTANCE instance, const std::wstring& text) {
  const std::wstring caption = kestrane::win32::ResourceTexts(instance).Wide(IDS_TITLE_FILE);
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  kestrane::win32::RestrictDllSearch();
  // The file dialogs and the shell's handlers expect a single-threaded apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls = {sizeof(controls),
                                   ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  int exitCode = 1;
  try {
    exitCode = RunProgram(instance);
  } catch (const std::exception& e) {
    FatalBox(instance, kestrane::win32::WideFromUtf8(e.what()));
  } catch (...) {
    FatalBox(instance, kestrane::win32::ResourceTexts(instance).Wide(IDS_UNEXPECTED_ERROR));
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return exitCode;
}
