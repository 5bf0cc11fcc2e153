#include "app/win32/main_form.h"

#include <commctrl.h>
#include <commdlg.h>

#include <exception>
#include <vector>

#include "app/win32/control_ids.h"
#include "app/win32/files.h"
#include "app/win32/paths.h"
#include "app/win32/save_result.h"
#include "app/win32/shell.h"
#include "base/secure_wipe.h"
#include "frontend/messages.h"
#include "frontend/naming.h"
#include "kestrane_sfx_config.h"

namespace kestrane::win32 {
namespace {

constexpr int kClientWidth = 420;
constexpr int kClientHeight = 330;
constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle =
    WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_TOPMOST | WS_EX_CONTROLPARENT;
constexpr COLORREF kErrorColour = RGB(255, 0, 0);
// The frame of a group box without a caption starts half a text line down.
constexpr int kGroupFrameTop = 6;
constexpr std::size_t kPathBuffer = 32768;
// How often a running command serves the queue: well under the 5 s after which the system
// calls a window not responding, and often enough that a click feels answered.
constexpr ULONGLONG kServeIntervalMs = 25;

HFONT MakeFont(int height, int width, int weight) {
  return CreateFontW(height, width, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
}

void SetText(HWND control, const std::wstring& text) { SetWindowTextW(control, text.c_str()); }

void Show(HWND control, bool visible) { ShowWindow(control, visible ? SW_SHOW : SW_HIDE); }

CheckState CheckOf(HWND box) {
  switch (SendMessageW(box, BM_GETCHECK, 0, 0)) {
    case BST_CHECKED:
      return CheckState::Checked;
    case BST_INDETERMINATE:
      return CheckState::Grayed;
    default:
      return CheckState::Unchecked;
  }
}

bool IsKeyboardInput(UINT message) { return message >= WM_KEYFIRST && message <= WM_KEYLAST; }
bool IsMouseInput(UINT message) { return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST; }

// The bar follows the pipeline, and each report lets the window serve its queue; a stop asked
// for there ends the decryption at the next report.
class CommandProgress : public ProgressSink {
 public:
  CommandProgress(MainForm& form, HWND bar) : form_(form), bar_(bar) {}
  void EngineProgress(std::int32_t value) override { Move(value); }
  void InflateProgress(std::int32_t value) override { Move(value); }
  bool StopRequested() override { return form_.StopRequested(); }

 private:
  void Move(std::int32_t value) {
    if (value != shown_) {
      shown_ = value;
      SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(value), 0);
    }
    form_.KeepResponsive();
  }
  MainForm& form_;
  HWND bar_;
  std::int32_t shown_ = -1;
};

// Decryption errors come in a box of their own, on top of everything; the bar goes first.
class BoxNotifier : public Notifier {
 public:
  BoxNotifier(const frontend::Texts& texts, HWND bar) : texts_(texts), bar_(bar) {}
  void DecryptionError(DecryptOutcome outcome, std::int32_t engineCode) override {
    const frontend::Message m = frontend::DecryptionMessage(texts_, outcome, engineCode);
    Show(bar_, false);
    MessageBoxW(nullptr, m.Text.c_str(), m.Caption.c_str(), MB_TOPMOST | MB_ICONERROR);
  }

 private:
  const frontend::Texts& texts_;
  HWND bar_;
};

LRESULT CALLBACK HandCursorProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                DWORD_PTR) {
  if (message == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT) {
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    return TRUE;
  }
  return DefSubclassProc(control, message, wParam, lParam);
}

}  // namespace

MainForm::MainForm(HINSTANCE instance) : instance_(instance), texts_(instance) {}

MainForm::~MainForm() {
  if (window_ != nullptr) DestroyWindow(window_);
}

bool MainForm::RegisterClasses(HINSTANCE instance) {
  WNDCLASSEXW main = {};
  main.cbSize = sizeof(main);
  main.lpfnWndProc = &MainForm::WindowProc;
  main.hInstance = instance;
  main.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  main.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  main.lpszClassName = KESTRANE_MAIN_WINDOW_CLASS;
  WNDCLASSEXW pane = main;
  pane.lpfnWndProc = &MainForm::PaneProc;
  pane.lpszClassName = kPaneClass;
  return RegisterClassExW(&main) != 0 && RegisterClassExW(&pane) != 0;
}

bool MainForm::Build() {
  if (!RegisterClasses(instance_)) return false;
  font_.Reset(MakeFont(11, 7, FW_NORMAL));
  boldFont_.Reset(MakeFont(11, 7, FW_BOLD));
  titleFont_.Reset(MakeFont(22, 7, FW_BOLD));

  RECT frame = {0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  window_ = CreateWindowExW(kWindowExStyle, KESTRANE_MAIN_WINDOW_CLASS,
                            texts_.Get(IDS_FORM_CAPTION).c_str(), kWindowStyle, left, top, width,
                            height, nullptr, nullptr, instance_, this);
  if (window_ == nullptr) return false;
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
  CreateControls();
  // Focus rectangles and mnemonic underlines stay visible: the keyboard is the usual way here.
  SendMessageW(window_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL),
               0);
  InitMainForm();
  // The program's icon is for the file; the caption shows none.
  SendMessageW(window_, WM_SETICON, ICON_BIG, 0);
  return true;
}

void MainForm::CreateControls() {
  for (const ControlPlacement& entry : Layout()) {
    HWND parent = window_;
    switch (entry.In) {
      case Parent::Window:
        break;
      case Parent::MainGroup:
        parent = c_.MainGroup;
        break;
      case Parent::DownloadGroup:
        parent = c_.DownloadGroup;
        break;
      case Parent::PicturePanel:
        parent = c_.PicturePanel;
        break;
    }
    const std::wstring text = entry.TextId != 0 ? texts_.Get(entry.TextId) : std::wstring();
    HWND control = CreateWindowExW(entry.ExStyle, entry.Class, text.c_str(), WS_CHILD | entry.Style,
                                   entry.X, entry.Y, entry.Width, entry.Height, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(entry.Id)),
                                   instance_, nullptr);
    const HFONT font = entry.Font == Face::Bold    ? boldFont_.Get()
                       : entry.Font == Face::Title ? titleFont_.Get()
                                                   : font_.Get();
    if (control != nullptr) {
      SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    c_.*entry.Member = control;
  }
  SendMessageW(c_.ProgressBar, PBM_SETRANGE32, 0, 100);
  SendMessageW(c_.HideTypingCheck, BM_SETCHECK, BST_CHECKED, 0);
  SetWindowSubclass(c_.DownloadButton, HandCursorProc, 1, 0);
}

HWND MainForm::ControlById(int id) const {
  for (const ControlPlacement& entry : Layout()) {
    if (entry.Id == id) return c_.*entry.Member;
  }
  return nullptr;
}

// Visible on screen (its parents too) and enabled.
bool MainForm::Usable(int id) const {
  HWND control = ControlById(id);
  return control != nullptr && IsWindowVisible(control) && IsWindowEnabled(control);
}

LRESULT CALLBACK MainForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* form = static_cast<MainForm*>(create->lpCreateParams);
    form->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<MainForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  // An exception must not unwind through the system's frames: it ends the message loop and is
  // raised again by the caller of the loop.
  try {
    return form->OnMessage(message, wParam, lParam);
  } catch (...) {
    if (!form->failure_) form->failure_ = std::current_exception();
    PostQuitMessage(1);
    return 0;
  }
}

void MainForm::RethrowFailure() {
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

// The group boxes, the picture panel and the picture: they paint themselves and pass their
// children's notifications on to the window.
LRESULT CALLBACK MainForm::PaneProc(HWND pane, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
      return SendMessageW(GetAncestor(pane, GA_ROOT), message, wParam, lParam);
    case WM_PAINT: {
      auto* form =
          reinterpret_cast<MainForm*>(GetWindowLongPtrW(GetAncestor(pane, GA_ROOT), GWLP_USERDATA));
      if (form != nullptr) {
        form->PaintPane(pane);
        return 0;
      }
      break;
    }
    default:
      break;
  }
  return DefWindowProcW(pane, message, wParam, lParam);
}

void MainForm::PaintPane(HWND pane) {
  PaintScope paint(pane);
  RECT client;
  GetClientRect(pane, &client);
  if (pane == c_.MainGroup || pane == c_.DownloadGroup) {
    RECT frame = client;
    frame.top += kGroupFrameTop;
    DrawEdge(paint.Dc(), &frame, EDGE_ETCHED, BF_RECT);
  } else if (pane == c_.PictureBox && picture_.Get() != nullptr) {
    BITMAP info = {};
    GetObjectW(picture_.Get(), sizeof(info), &info);
    MemoryDc source(paint.Dc(), picture_.Get());
    SetStretchBltMode(paint.Dc(), COLORONCOLOR);
    StretchBlt(paint.Dc(), 0, 0, client.right, client.bottom, source.Get(), 0, 0, info.bmWidth,
               info.bmHeight, SRCCOPY);
  }
}

LRESULT MainForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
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
            UpdatePasswordMask();
            return 0;
          default:
            break;
        }
      }
      break;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetBkMode(dc, TRANSPARENT);
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      const bool error = reinterpret_cast<HWND>(lParam) == c_.ErrorLabel;
      SetTextColor(dc, error && errorRed_ ? kErrorColour : GetSysColor(COLOR_BTNTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_ACTIVATE:
      OnActivate(wParam);
      return 0;
    case WM_CLOSE:
      if (busy_) {
        RequestStop();
        return 0;
      }
      DestroyWindow(window_);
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

// The standard dialog behaviour: the control that had the focus gets it back when the window is
// activated again (after a message box, a file dialog, another program).
void MainForm::OnActivate(WPARAM wParam) {
  if (LOWORD(wParam) == WA_INACTIVE) {
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(window_, focus)) lastFocus_ = focus;
    return;
  }
  if (HIWORD(wParam) != 0) return;  // minimised
  HWND target = lastFocus_;
  if (target == nullptr || !IsWindow(target) || !IsWindowVisible(target) ||
      !IsWindowEnabled(target)) {
    target = c_.PasswordEdit;
  }
  SetFocus(target);
}

void MainForm::FocusPassword(bool selectAll) {
  lastFocus_ = c_.PasswordEdit;
  SetFocus(c_.PasswordEdit);
  if (selectAll) SendMessageW(c_.PasswordEdit, EM_SETSEL, 0, -1);
}

std::wstring MainForm::InputFileName() const {
  return openedFileName_.empty() ? OwnExecutablePath() : openedFileName_;
}

std::unique_ptr<Stream> MainForm::OpenInput() const { return OpenReadOnly(InputFileName()); }

bool MainForm::ReadPackageHeader(Stream& input, bool applyToWindow) {
  std::int64_t offset = 0;
  TPackageFlags flags = flags_;
  if (!LocateHeader(input, offset, flags)) {
    headerOffset_ = 0;
    return false;
  }
  headerOffset_ = offset;
  flags_ = flags;
  if (applyToWindow) ApplyDisplay(frontend::PackageDisplay(flags_, texts_));
  return true;
}

void MainForm::ApplyDisplay(const frontend::WindowDisplay& display) {
  Show(c_.OpenAfterCheck, display.OpenAfterVisible);
  SendMessageW(c_.OpenAfterCheck, BM_SETCHECK,
               display.OpenAfterChecked ? BST_CHECKED : BST_UNCHECKED, 0);
  Show(c_.FromLabel, display.FromVisible);
  Show(c_.SenderLabel, display.FromVisible);
  Show(c_.DownloadGroup, display.DownloadVisible);
  SetText(c_.TitleLabel, display.Title);
  SetText(c_.NameCaptionLabel, display.NameCaption);
  SetText(c_.PromptLabel, display.Prompt);
  SetText(window_, display.Title);
}

void MainForm::InitMainForm() {
  outputFileName_.clear();
  openedFileName_.clear();
  flags_ = DefaultFlags;
  SendMessageW(c_.PasswordEdit, EM_SETPASSWORDCHAR, 0, 0);
  SendMessageW(c_.PasswordEdit, EM_SETPASSWORDCHAR, L'*', 0);
  SetText(c_.DownloadLabel, texts_.Get(IDS_DOWNLOAD_OFFER));
  SetText(c_.OpenAfterCheck, texts_.Get(IDS_OPEN_AFTER));
  SetText(c_.DecryptButton, texts_.Get(IDS_DECRYPT));
  // A missing picture leaves its area blank.
  picture_.Reset(static_cast<HBITMAP>(LoadImageW(instance_, L"SFX_1", IMAGE_BITMAP, 0, 0, 0)));

  bool probed = false;
  bool closing = false;
  try {
    {
      std::unique_ptr<Stream> input = OpenInput();
      const bool found = ReadPackageHeader(*input, true);
      std::string text;
      input->Seek(headerOffset_);
      if (found && ReadSender(*input, text)) SetText(c_.SenderLabel, WideFromAnsi(text));
      input->Seek(headerOffset_);
      if (found && ReadSubject(*input, text)) SetText(c_.NameLabel, WideFromAnsi(text));
      if (!found) headerOffset_ = 0;
      probed = found;
    }
    if (!probed) {
      if (std::optional<std::wstring> chosen = AskOpenFile()) {
        openedFileName_ = *chosen;
        frontend::WindowDisplay display = frontend::OpenedFileDisplay(openedFileName_, texts_);
        SetText(c_.TitleLabel, display.Title);
        SetText(window_, display.Title);
        SetText(c_.PromptLabel, display.Prompt);
        probed = true;
      } else {
        closing = true;
        PostMessageW(window_, WM_CLOSE, 0, 0);
      }
    }
  } catch (const std::exception& e) {
    if (!probed) {
      SetText(c_.TitleLabel, texts_.Get(IDS_TITLE_FILE));
      SetText(window_, texts_.Get(IDS_TITLE_FILE));
    }
    ErrorBox(WideFromUtf8(e.what()));
    PostMessageW(window_, WM_CLOSE, 0, 0);
    return;
  }
  if (closing) return;
  ShowWindow(window_, SW_SHOW);
  FocusPassword(false);
}

std::optional<std::wstring> MainForm::AskFile(bool save, UINT filterId, UINT titleId,
                                              const std::wstring& proposed,
                                              const std::wstring& initialDir, DWORD flags) {
  const std::wstring filter = frontend::DialogFilter(texts_.Get(filterId));
  const std::wstring title = texts_.Get(titleId);
  std::vector<wchar_t> file(kPathBuffer, L'\0');
  proposed.copy(file.data(), file.size() - 1);
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = window_;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
  dialog.lpstrTitle = title.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | flags;
  if (!(save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog))) return std::nullopt;
  return std::wstring(file.data());
}

std::optional<std::wstring> MainForm::AskOpenFile() {
  return AskFile(false, IDS_OPEN_FILTER, IDS_OPEN_DIALOG_TITLE, {}, {}, OFN_FILEMUSTEXIST);
}

std::optional<std::wstring> MainForm::AskSaveFile(const SavePlan& plan) {
  return AskFile(true, IDS_SAVE_FILTER, IDS_SAVE_DIALOG_TITLE, plan.ProposedName, plan.InitialDir,
                 OFN_OVERWRITEPROMPT);
}

bool MainForm::ConfirmReplace(const std::wstring& destination) {
  const std::wstring text = frontend::FormatText(texts_.Get(IDS_REPLACE_PROMPT), {destination});
  const std::wstring caption = WindowText(window_);
  return MessageBoxW(window_, text.c_str(), caption.c_str(),
                     MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_SETFOREGROUND) == IDYES;
}

// The line under the password box: the red header error, or where a result went.
void MainForm::ShowMessageLine(const std::wstring& text, bool error) {
  errorRed_ = error;
  SetText(c_.ErrorLabel, text);
  Show(c_.ErrorLabel, true);
  InvalidateRect(c_.ErrorLabel, nullptr, TRUE);
}

void MainForm::ClearMessageLine() {
  SetText(c_.ErrorLabel, L"");
  Show(c_.ErrorLabel, false);
}

void MainForm::ErrorBox(const std::wstring& text) {
  const std::wstring caption = WindowText(window_);
  MessageBoxW(window_, text.c_str(), caption.c_str(), MB_ICONERROR | MB_SETFOREGROUND);
}

void MainForm::KeepResponsive() {
  const ULONGLONG now = GetTickCount64();
  if (now - lastServed_ < kServeIntervalMs) return;
  lastServed_ = now;
  ServeQueue();
}

void MainForm::RequestStop() { closeRequested_ = true; }

void MainForm::ServeQueue() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // For the message loop, once the command is over.
      PostQuitMessage(static_cast<int>(msg.wParam));
      RequestStop();
      return;
    }
    const bool ours = window_ != nullptr && (msg.hwnd == window_ || IsChild(window_, msg.hwnd));
    const bool keyboard = IsKeyboardInput(msg.message);
    if (!ours || (!keyboard && !IsMouseInput(msg.message))) {
      // Painting, timers, the caption and the close box (non-client input) go on as usual.
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      continue;
    }
    // Input to the controls is dropped; only the ways out of the program are kept.
    const bool onCancel = msg.hwnd == c_.CancelButton;
    const std::wstring cancelCaption = WindowText(c_.CancelButton);
    const bool stop =
        (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) ||
        (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_F4) ||
        // Alt and the Cancel button's letter (the key code of a letter is its capital).
        (msg.message == WM_SYSKEYDOWN &&
         MatchesMnemonic(cancelCaption, static_cast<wchar_t>(msg.wParam))) ||
        (onCancel && (msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONDBLCLK)) ||
        (onCancel && msg.message == WM_KEYDOWN &&
         (msg.wParam == VK_SPACE || msg.wParam == VK_RETURN));
    if (stop) RequestStop();
  }
}

void MainForm::DecryptCommand() {
  if (busy_) return;
  busy_ = true;
  EnableWindow(c_.DecryptButton, FALSE);
  ClearMessageLine();
  ScopeExit end([this] { EndCommand(); });
  try {
    std::unique_ptr<Stream> input = OpenInput();
    if (std::optional<DecryptTarget> target = ChooseDestination(*input)) {
      RunAndSave(*input, *target);
    }
  } catch (const EDecryptCancelled&) {
    // Stopped by Cancel, Escape or the close box: the program ends once the command has.
  } catch (const std::exception& e) {
    Show(c_.ProgressBar, false);
    ErrorBox(WideFromUtf8(e.what()));
  }
}

void MainForm::EndCommand() {
  Show(c_.ProgressBar, false);
  // Input made while the command ran went to a window that could not take it; read after the
  // button is enabled again, it would start the command a second time.
  ServeQueue();
  EnableWindow(c_.DecryptButton, TRUE);
  busy_ = false;
  if (closeRequested_) {
    PostMessageW(window_, WM_CLOSE, 0, 0);
    return;
  }
  HWND focus = GetFocus();
  if (GetActiveWindow() == window_ && (focus == nullptr || focus == window_)) {
    FocusPassword(false);
  }
}

std::optional<MainForm::DecryptTarget> MainForm::ChooseDestination(Stream& input) {
  DecryptTarget target;
  target.IsPackage = openedFileName_.empty();
  if (!target.IsPackage && HasPackageExtension(openedFileName_)) {
    target.IsPackage = ReadPackageHeader(input, false);
  }
  input.Seek(headerOffset_);

  std::string saveName;
  if (target.IsPackage && !ReadSaveName(input, saveName)) {
    ShowMessageLine(texts_.Get(IDS_INVALID_FILE), true);
    return std::nullopt;
  }
  const std::wstring inputName = InputFileName();
  const std::wstring name = frontend::WideFromUtf8(
      frontend::ResultFileName(target.IsPackage, frontend::Utf8FromWide(WideFromAnsi(saveName)),
                               frontend::Utf8FromWide(inputName),
                               frontend::Utf8FromWide(texts_.Get(IDS_FALLBACK_SAVE_NAME))));
  const std::wstring documents = DocumentsFolder();
  const SavePlan plan = PlanSave(flags_, target.IsPackage ? name : DirectoryPart(inputName) + name,
                                 CurrentDirectory(), documents);
  if (plan.ShowDialog) {
    std::optional<std::wstring> chosen = AskSaveFile(plan);
    if (!chosen) return std::nullopt;
    target.FromDialog = true;
    target.Destination = DestinationOf(*chosen, documents);
  } else {
    target.Destination = plan.Destination;
  }
  return target;
}

DecryptResult MainForm::DecryptInto(Stream& input, Stream& output, bool isPackage) {
  std::wstring typed;
  std::string password;
  // Both copies of the password go, whichever way this ends (a failed conversion included).
  ScopeExit wipe([&] {
    SecureWipeString(typed);
    SecureWipeString(password);
  });
  typed = WindowText(c_.PasswordEdit);
  password = AnsiFromWide(typed);
  CommandProgress progress(*this, c_.ProgressBar);
  BoxNotifier notifier(texts_, c_.ProgressBar);
  // The payload is read in place and inflated as it is decrypted: no temporary copies of it
  // to leave behind, and progress reports all the way through.
  DecryptOptions options;
  options.DirectPayload = true;
  options.InflateWhileDecrypting = true;
  return DecryptPackage(input, output, password, isPackage, &progress, &notifier, Files(), options);
}

void MainForm::RunAndSave(Stream& input, const DecryptTarget& target) {
  FileSystem& files = Files();
  std::optional<TempFileGuard> finished(std::in_place, files, files.MakeTempFile("tmp"));
  DecryptResult result;
  {
    std::unique_ptr<Stream> output = files.Create(finished->Path());
    input.Seek(headerOffset_);
    SendMessageW(c_.ProgressBar, PBM_SETPOS, 0, 0);
    Show(c_.ProgressBar, true);
    result = DecryptInto(input, *output, target.IsPackage);
  }
  Show(c_.ProgressBar, false);
  if (!result.Ok()) {
    if (result.Outcome == DecryptOutcome::WrongPassword) FocusPassword(true);
    return;
  }
  // Asked only now: a wrong password must not first ask whether to replace a file.
  const std::wstring& destination = target.Destination;
  if (StopRequested()) return;
  if (AsksBeforeReplacing(target.FromDialog, PathExists(destination)) &&
      !ConfirmReplace(destination)) {
    return;
  }
  const DWORD saveError =
      SaveResult(WideFromUtf8(finished->Path()), destination, InputFileName(), [this] {
        KeepResponsive();
        return !StopRequested();
      });
  if (saveError == ERROR_REQUEST_ABORTED) return;
  if (saveError != ERROR_SUCCESS) {
    ErrorBox(frontend::FormatText(texts_.Get(IDS_SAVE_FAILED),
                                  {destination, SystemErrorText(saveError)}));
    return;
  }
  // The plaintext copy in the temporary folder goes before anything opens the result.
  finished.reset();
  outputFileName_ = destination;
  if (OpensResult(CheckOf(c_.OpenAfterCheck))) {
    ShowWindow(window_, SW_HIDE);
    OpenDocument(window_, destination, WaitsForViewer(flags_));
    PostMessageW(window_, WM_CLOSE, 0, 0);
  } else if (!target.FromDialog) {
    ShowMessageLine(frontend::FormatText(texts_.Get(IDS_SAVED_AS), {destination}), false);
  }
}

bool MainForm::HandleKey(const MSG& msg) {
  if (window_ == nullptr || (msg.hwnd != window_ && !IsChild(window_, msg.hwnd))) return false;
  if (msg.message == WM_KEYDOWN) {
    switch (msg.wParam) {
      case VK_RETURN:
        RunKeyAction(EnterKeyAction(GetDlgCtrlID(msg.hwnd), Usable(IDC_DECRYPT_BUTTON)));
        return true;
      case VK_ESCAPE:
        RunKeyAction(EscapeKeyAction(Usable(IDC_CANCEL_BUTTON)));
        return true;
      case VK_TAB: {
        if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
        const int next = NextTabStop(kTabOrder, GetDlgCtrlID(GetFocus()), GetKeyState(VK_SHIFT) < 0,
                                     [this](int id) { return Usable(id); });
        if (next != 0) {
          HWND control = ControlById(next);
          SetFocus(control);
          if (control == c_.PasswordEdit) SendMessageW(control, EM_SETSEL, 0, -1);
        }
        return true;
      }
      default:
        return false;
    }
  }
  if (msg.message == WM_SYSCHAR) {
    const wchar_t key = static_cast<wchar_t>(msg.wParam);
    for (HWND control : {c_.OpenAfterCheck, c_.DecryptButton, c_.CancelButton}) {
      if (!IsWindowVisible(control) || !IsWindowEnabled(control) ||
          !MatchesMnemonic(WindowText(control), key)) {
        continue;
      }
      if (control == c_.OpenAfterCheck) SetFocus(control);
      SendMessageW(control, BM_CLICK, 0, 0);
      return true;
    }
  }
  return false;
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
  OpenWebPage(texts_.Get(IDS_OPEN_VERB), KESTRANE_DOWNLOAD_PAGE_URL);
}

void MainForm::UpdatePasswordMask() {
  const bool hide = SendMessageW(c_.HideTypingCheck, BM_GETCHECK, 0, 0) == BST_CHECKED;
  SendMessageW(c_.PasswordEdit, EM_SETPASSWORDCHAR, hide ? L'*' : 0, 0);
  InvalidateRect(c_.PasswordEdit, nullptr, TRUE);
}

void MainForm::OnDestroy() {
  // A view-only result lives only while the program does.
  if (DeletesAtExit(flags_, outputFileName_) && PathExists(outputFileName_)) {
    DeleteFileW(outputFileName_.c_str());
  }
}

}  // namespace kestrane::win32
