#include "app/win32/main_form.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/win32/control_ids.h"
#include "app/win32/dialogs.h"
#include "app/win32/dpi.h"
#include "app/win32/files.h"
#include "app/win32/key_router.h"
#include "app/win32/layout.h"
#include "app/win32/save_plan.h"
#include "app/win32/save_result.h"
#include "app/win32/shell.h"
#include "app/win32/view_only.h"
#include "base/scope.h"
#include "base/secure_wipe.h"
#include "frontend/opening.h"
#include "kestrane_sfx_config.h"
#include "platform/result_file.h"

namespace kestrane::win32 {
namespace {

constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle =
    WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_TOPMOST | WS_EX_CONTROLPARENT;

// The Open dialog was cancelled: the window closes without a word.
struct Closed {};

}  // namespace

MainForm::MainForm(HINSTANCE instance)
    : instance_(instance), texts_(instance), view_(instance, texts_) {}

MainForm::~MainForm() {
  job_.reset();
  if (window_ != nullptr) DestroyWindow(window_);
}

bool MainForm::Build() {
  if (!RegisterWindowClass(instance_, KESTRANE_MAIN_WINDOW_CLASS, &WindowObject::Proc) ||
      !RegisterWindowClass(instance_, kPaneClass, &MainView::PaneProc)) {
    return false;
  }
  CreateWindowExW(kWindowExStyle, KESTRANE_MAIN_WINDOW_CLASS, texts_.Wide(IDS_FORM_CAPTION).c_str(),
                  kWindowStyle, 0, 0, kClientWidth, kClientHeight, nullptr, nullptr, instance_,
                  static_cast<WindowObject*>(this));
  if (window_ == nullptr) return false;
  testDpiMessage_ = RegisterWindowMessageW(L"Kestrane.ChangeDpiForTest");
  testNoDocumentsMessage_ = RegisterWindowMessageW(L"Kestrane.NoDocumentsForTest");
  testHoldMessage_ = RegisterWindowMessageW(L"Kestrane.HoldRunForTest");
  view_.Create(window_);
  // Sized for the DPI of the monitor it was made on, then centred on the screen.
  const int dpi = view_.Dpi();
  const RECT frame = FrameForClient(Scale(kClientWidth, dpi), Scale(kClientHeight, dpi),
                                    kWindowStyle, kWindowExStyle, dpi);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  SetWindowPos(window_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  readySince_ = GetTickCount();
  ProbeAtStart();
  // The program's icon is for the file; the caption shows none.
  SendMessageW(window_, WM_SETICON, ICON_BIG, 0);
  return true;
}

LRESULT MainForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (LRESULT result = 0; OnTestMessage(message, wParam, result)) return result;
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED) break;
      switch (LOWORD(wParam)) {
        case IDC_DECRYPT_BUTTON:
          DecryptCommand();
          return 0;
        case IDC_CANCEL_BUTTON:
          PostMessageW(window_, WM_CLOSE, 0, 0);
          return 0;
        case IDC_DOWNLOAD_BUTTON:
          OpenDownloadPage();
          return 0;
        case IDC_HIDE_TYPING_CHECK:
          view_.UpdatePasswordMask();
          return 0;
        default:
          break;
      }
      break;
    case WM_CTLCOLORSTATIC:
      return view_.StaticColours(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_ACTIVATE:
      view_.OnActivate(wParam);
      return 0;
    case kDpiChangedMessage: {
      view_.ApplyDpi(HIWORD(wParam));
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:
      if (job_) {
        job_->RequestStop();
        closeRequested_ = true;
        return 0;
      }
      // Another close while the person decides about a file still open elsewhere waits for them.
      if (closing_) return 0;
      closing_ = true;
      RemoveViewOnlyResult();
      DestroyWindow(window_);
      return 0;
    case WM_QUERYENDSESSION:
      return OnQueryEndSession() ? TRUE : FALSE;
    case WM_ENDSESSION:
      OnEndSession(wParam != 0);
      return 0;
    case kJobProgressMessage:
      view_.ShowBar(static_cast<int>(wParam));
      return 0;
    case kJobQuestionMessage:
      OnJobQuestion(lParam);
      return 0;
    case kJobDoneMessage:
      OnJobDone();
      return 0;
    case WM_DESTROY:
      OnDestroy();
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      // The default handling still needs the handle; forget it only afterwards.
      HWND window = window_;
      window_ = nullptr;
      return DefWindowProcW(window, message, wParam, lParam);
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

std::wstring MainForm::InputFileName() const {
  return openedFileName_.empty() ? OwnExecutablePath() : openedFileName_;
}

// Named on the command line (no registry is touched for it), or else chosen in the Open dialog.
std::optional<std::wstring> MainForm::FileToOpen() const {
  const std::vector<std::wstring> named = CommandLineFiles();
  // Which of several was meant is not for the program to guess.
  if (named.size() > 1) {
    throw std::runtime_error(
        frontend::FormatText(texts_.Get(IDS_ONE_FILE), {std::to_string(named.size())}));
  }
  if (named.empty()) return AskOpenFile(window_, texts_);
  if (IsFolder(named.front()))
    throw std::runtime_error(Utf8FromWide(texts_.Format(IDS_IS_FOLDER, {named.front()})));
  return named.front();
}

void MainForm::ProbeAtStart() {
  const Controls& c = view_.Get();
  // What a session's end left behind goes first; it is said once the window has its caption.
  const std::vector<std::wstring> deletedLate = DeleteNotedFiles();
  const auto tellDeletedLate = [&] {
    for (const std::wstring& deleted : deletedLate)
      InfoBox(window_, texts_.Format(IDS_DELETED_LATE, {deleted}));
  };
  bool shown = false;
  // A package cut short: no password can help it, so it is told at once.
  std::optional<frontend::EndingFacts> incomplete;
  try {
    // Held from here to the end: the file shown is the file decrypted, whatever its name becomes.
    input_ = OpenReadOnly(OwnExecutablePath());
    frontend::Opened opened =
        frontend::OpenInput(*input_, Utf8FromWide(OwnExecutablePath()), &Utf8FromAnsi, texts_);
    if (!opened.Probe.IsPackage) {
      std::optional<std::wstring> chosen = FileToOpen();
      if (!chosen) throw Closed();
      input_ = OpenReadOnly(*chosen);
      openedFileName_ = *chosen;
      // A package under any name is shown as one: its contents say what it is.
      opened = frontend::OpenInput(*input_, Utf8FromWide(*chosen), &Utf8FromAnsi, texts_);
    }
    if (opened.Probe.IsPackage) flags_ = opened.Probe.Flags;
    view_.ApplyDisplay(opened.Display);
    if (opened.ShowsSender) view_.SetLongText(c.SenderLabel, WideFromUtf8(opened.Sender));
    if (opened.Probe.IsPackage) view_.SetLongText(c.NameLabel, WideFromUtf8(opened.Subject));
    if (opened.Refusal && opened.Refusal->What == frontend::Ending::Incomplete)
      incomplete = opened.Refusal;
    shown = true;
  } catch (const Closed&) {
  } catch (const std::exception& e) {
    if (!shown) {
      SetText(c.TitleLabel, texts_.Wide(IDS_TITLE_FILE));
      SetText(window_, texts_.Wide(IDS_TITLE_FILE));
    }
    ErrorBox(window_, WideFromUtf8(e.what()));
    shown = false;
  }
  if (!shown) {
    tellDeletedLate();
    PostMessageW(window_, WM_CLOSE, 0, 0);
    return;
  }
  zoneMarker_ = ZoneMarkerOf(InputFileName());
  ShowWindow(window_, SW_SHOW);
  tellDeletedLate();
  view_.FocusPassword(false);
  if (incomplete) {
    const frontend::Conclusion told = frontend::Conclude(*incomplete, texts_);
    const std::wstring text = WideFromUtf8(told.Text);
    view_.ShowMessageLine(text, true);
    DecryptionErrorBox(window_, WideFromUtf8(told.Caption), text);
  }
}

void MainForm::DecryptCommand() {
  // Clicks and keys made while a run went on, read only now, start nothing.
  if (job_ || concluding_ || CameBefore(static_cast<DWORD>(GetMessageTime()), readySince_)) return;
  view_.ClearMessageLine();
  JobInput input;
  input.Input = input_.get();
  input.InputPath = InputFileName();
  input.ZoneMarker = zoneMarker_;
  input.CurrentDir = CurrentDirectory();
  input.DocumentsDir = documentsUnavailableForTest_ ? std::wstring() : DocumentsFolder();
  {
    std::wstring typed;
    // The typed text goes, whichever way this ends.
    ScopeExit wipe([&] { SecureWipeString(typed); });
    typed = WindowText(view_.Get().PasswordEdit);
    input.Key = KeyOfTyped(typed);
  }
  view_.SetBusy(true);
  try {
    job_ = std::make_unique<DecryptJob>(window_, texts_, std::move(input));
    // Shown by Windows should the session be asked to end meanwhile.
    ShutdownBlockReasonCreate(window_, texts_.Wide(IDS_DECRYPTING).c_str());
  } catch (const std::exception& e) {
    view_.SetBusy(false);
    ErrorBox(window_, WideFromUtf8(e.what()));
  }
}

// A question comes after the progress posted before it: those reports are stale by now, and the
// bar goes before the box or dialog appears.
void MainForm::OnJobQuestion(LPARAM question) {
  MSG stale;
  while (PeekMessageW(&stale, window_, kJobProgressMessage, kJobProgressMessage, PM_REMOVE)) {
  }
  view_.HideBar();
  DecryptJob::Answer(question);
}

bool MainForm::HandleKey(const MSG& msg) {
  return RouteKey(msg, window_, view_, [this](KeyAction action) { RunKeyAction(action); });
}

void MainForm::RunKeyAction(KeyAction action) {
  switch (action) {
    case KeyAction::Decrypt:
      DecryptCommand();
      break;
    case KeyAction::OpenDownloadPage:
      OpenDownloadPage();
      break;
    case KeyAction::Close:
      PostMessageW(window_, WM_CLOSE, 0, 0);
      break;
    case KeyAction::None:
      break;
  }
}

void MainForm::OpenDownloadPage() {
  OpenWebPage(texts_.Wide(IDS_OPEN_VERB), KESTRANE_DOWNLOAD_PAGE_URL);
}

}  // namespace kestrane::win32
