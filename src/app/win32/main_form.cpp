#include "app/win32/main_form.h"

#include <commctrl.h>
#include <commdlg.h>

#include <exception>
#include <vector>

#include "app/frontend/control_ids.h"
#include "app/frontend/paths.h"
#include "app/win32/files.h"
#include "app/win32/save_result.h"
#include "app/win32/shell.h"
#include "base/secure_wipe.h"
#include "kestrane_sfx_config.h"
#include "package/pipeline.h"

namespace kestrane::win32 {
namespace {

constexpr wchar_t kPaneClass[] = L"KestraneSfxPane";
constexpr int kClientWidth = 420;
constexpr int kClientHeight = 330;
constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle =
    WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_TOPMOST | WS_EX_CONTROLPARENT;
constexpr COLORREF kErrorColour = RGB(255, 0, 0);
// The frame of a group box without a caption starts half a text line down.
constexpr int kGroupFrameTop = 6;
constexpr std::size_t kPathBuffer = 32768;

template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() { f_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
};

HFONT MakeFont(int height, int width, int weight) {
  return CreateFontW(height, width, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
}

void SetText(HWND control, const std::wstring& text) { SetWindowTextW(control, text.c_str()); }

void Show(HWND control, bool visible) { ShowWindow(control, visible ? SW_SHOW : SW_HIDE); }

frontend::CheckState CheckOf(HWND box) {
  switch (SendMessageW(box, BM_GETCHECK, 0, 0)) {
    case BST_CHECKED:
      return frontend::CheckState::Checked;
    case BST_INDETERMINATE:
      return frontend::CheckState::Grayed;
    default:
      return frontend::CheckState::Unchecked;
  }
}

// The bar follows the pipeline; the engine's half also repaints the window, which is not
// serving its messages while the command runs.
class BarProgress : public ProgressSink {
 public:
  BarProgress(HWND window, HWND bar) : window_(window), bar_(bar) {}
  void EngineProgress(std::int32_t value) override {
    RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(value), 0);
  }
  void InflateProgress(std::int32_t value) override {
    SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(value), 0);
  }

 private:
  HWND window_;
  HWND bar_;
};

// Decryption errors come in a box of their own, on top of everything.
class BoxNotifier : public Notifier {
 public:
  explicit BoxNotifier(const frontend::Texts& texts) : texts_(texts) {}
  void DecryptionError(std::string_view caption, std::string_view text) override {
    std::wstring boxCaption;
    std::wstring boxText;
    if (caption == IncorrectPasswordCaption) {
      boxCaption = texts_.Get(IDS_INCORRECT_PASSWORD_CAPTION);
      boxText = texts_.Get(IDS_INCORRECT_PASSWORD_TEXT);
    } else {
      boxCaption = caption == DecryptionErrorCaption ? texts_.Get(IDS_DECRYPTION_ERROR_CAPTION)
                                                     : WideFromAnsi(caption);
      boxText = WideFromAnsi(text);
    }
    MessageBoxW(nullptr, boxText.c_str(), boxCaption.c_str(), MB_TOPMOST | MB_ICONERROR);
  }

 private:
  const frontend::Texts& texts_;
};

LRESULT CALLBACK HandCursorProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                UINT_PTR, DWORD_PTR) {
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
  if (picture_ != nullptr) DeleteObject(picture_);
  for (HFONT f : {font_, boldFont_, titleFont_}) {
    if (f != nullptr) DeleteObject(f);
  }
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
  font_ = MakeFont(11, 7, FW_NORMAL);
  boldFont_ = MakeFont(11, 7, FW_BOLD);
  titleFont_ = MakeFont(22, 7, FW_BOLD);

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
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  CreateControls();
  // Focus rectangles and mnemonic underlines stay visible: the keyboard is the usual way here.
  SendMessageW(window_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL),
               0);
  InitMainForm();
  SendMessageW(window_, WM_SETICON, ICON_BIG, 0);
  return true;
}

HWND MainForm::AddControl(DWORD exStyle, const wchar_t* className, const std::wstring& text,
                          DWORD style, HWND parent, int id, int x, int y, int width, int height,
                          HFONT font) {
  HWND control = CreateWindowExW(exStyle, className, text.c_str(), WS_CHILD | style, x, y, width,
                                 height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 instance_, nullptr);
  if (control != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

void MainForm::CreateControls() {
  constexpr DWORD kShown = WS_VISIBLE;
  constexpr DWORD kLabel = SS_LEFTNOWORDWRAP | SS_NOPREFIX;
  constexpr DWORD kWrappingLabel = SS_LEFT | SS_NOPREFIX;
  const auto text = [this](unsigned id) { return texts_.Get(id); };

  HWND group = AddControl(WS_EX_CONTROLPARENT, kPaneClass, L"", kShown, window_, IDC_MAIN_GROUP,
                          8, 4, 402, 278, font_);
  AddControl(0, WC_STATICW, text(IDS_ENTER_PASSWORD), kShown | kLabel, group,
             IDC_ENTER_PASSWORD_LABEL, 120, 112, 148, 13, boldFont_);
  AddControl(0, WC_STATICW, L"", kShown | kLabel, group, IDC_TITLE_LABEL, 120, 16, 267, 25,
             titleFont_);
  AddControl(0, WC_STATICW, L"", kShown | kLabel, group, IDC_ERROR_LABEL, 120, 172, 260, 18,
             font_);
  AddControl(0, WC_STATICW, L"", kLabel, group, IDC_SENDER_LABEL, 172, 78, 216, 13, font_);
  AddControl(0, WC_STATICW, text(IDS_FROM), kLabel, group, IDC_FROM_LABEL, 120, 78, 52, 13,
             boldFont_);
  AddControl(0, WC_STATICW, L"", kShown | kWrappingLabel, group, IDC_PROMPT_LABEL, 120, 48, 269,
             26, font_);
  AddControl(0, WC_STATICW, L"", kShown | kLabel, group, IDC_NAME_CAPTION_LABEL, 120, 94, 52, 13,
             boldFont_);
  AddControl(0, WC_STATICW, L"", kShown | kLabel, group, IDC_NAME_LABEL, 172, 94, 216, 13, font_);
  HWND bar = AddControl(0, PROGRESS_CLASSW, L"", PBS_SMOOTH, group, IDC_PROGRESS_BAR, 236, 152,
                        140, 16, font_);
  SendMessageW(bar, PBM_SETRANGE32, 0, 100);
  AddControl(WS_EX_CLIENTEDGE, WC_EDITW, L"", kShown | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL,
             group, IDC_PASSWORD_EDIT, 119, 127, 234, 22, font_);
  HWND hide = AddControl(0, WC_BUTTONW, text(IDS_HIDE_TYPING),
                         kShown | WS_TABSTOP | BS_AUTOCHECKBOX, group, IDC_HIDE_TYPING_CHECK, 120,
                         152, 113, 17, font_);
  SendMessageW(hide, BM_SETCHECK, BST_CHECKED, 0);
  HWND download = AddControl(WS_EX_CONTROLPARENT, kPaneClass, L"", kShown, group,
                             IDC_DOWNLOAD_GROUP, 120, 204, 273, 65, font_);
  AddControl(0, WC_STATICW, L"", kShown | kWrappingLabel, download, IDC_DOWNLOAD_LABEL, 108, 16,
             157, 40, font_);
  HWND button = AddControl(0, WC_BUTTONW, text(IDS_DOWNLOAD), kShown | WS_TABSTOP | BS_PUSHBUTTON,
                           download, IDC_DOWNLOAD_BUTTON, 16, 24, 80, 25, font_);
  SetWindowSubclass(button, HandCursorProc, 1, 0);
  HWND panel = AddControl(WS_EX_STATICEDGE, kPaneClass, L"", kShown, group, IDC_PICTURE_PANEL, 9,
                          16, 94, 232, font_);
  RECT inner;
  GetClientRect(panel, &inner);
  AddControl(0, kPaneClass, L"", kShown, panel, IDC_PICTURE_BOX, 1, 1, inner.right - 2,
             inner.bottom - 2, font_);
  AddControl(0, WC_BUTTONW, L"", kShown | WS_TABSTOP | BS_AUTO3STATE, window_,
             IDC_OPEN_AFTER_CHECK, 14, 291, 203, 22, font_);
  AddControl(0, WC_BUTTONW, L"", kShown | WS_TABSTOP | BS_DEFPUSHBUTTON, window_,
             IDC_DECRYPT_BUTTON, 240, 290, 80, 26, font_);
  AddControl(0, WC_BUTTONW, text(IDS_CANCEL), kShown | WS_TABSTOP | BS_PUSHBUTTON, window_,
             IDC_CANCEL_BUTTON, 328, 290, 80, 26, font_);
}

HWND MainForm::Control(int id) const {
  HWND direct = GetDlgItem(window_, id);
  if (direct != nullptr) return direct;
  for (int parent : {IDC_MAIN_GROUP, IDC_DOWNLOAD_GROUP, IDC_PICTURE_PANEL}) {
    HWND p = parent == IDC_MAIN_GROUP ? GetDlgItem(window_, parent) : Control(parent);
    if (p == nullptr) continue;
    if (HWND found = GetDlgItem(p, id)) return found;
  }
  return nullptr;
}

// Visible on screen (its parents too) and enabled.
bool MainForm::Usable(int id) const {
  HWND control = Control(id);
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
  return form->OnMessage(message, wParam, lParam);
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
      auto* form = reinterpret_cast<MainForm*>(
          GetWindowLongPtrW(GetAncestor(pane, GA_ROOT), GWLP_USERDATA));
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
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(pane, &ps);
  RECT client;
  GetClientRect(pane, &client);
  switch (GetDlgCtrlID(pane)) {
    case IDC_MAIN_GROUP:
    case IDC_DOWNLOAD_GROUP: {
      RECT frame = client;
      frame.top += kGroupFrameTop;
      DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
      break;
    }
    case IDC_PICTURE_BOX:
      if (picture_ != nullptr) {
        BITMAP info = {};
        GetObjectW(picture_, sizeof(info), &info);
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, picture_);
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, 0, 0, client.right, client.bottom, source, 0, 0, info.bmWidth,
                   info.bmHeight, SRCCOPY);
        SelectObject(source, old);
        DeleteDC(source);
      }
      break;
    default:
      break;
  }
  EndPaint(pane, &ps);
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
      const bool error = reinterpret_cast<HWND>(lParam) == Control(IDC_ERROR_LABEL);
      SetTextColor(dc, error && errorRed_ ? kErrorColour : GetSysColor(COLOR_BTNTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_CLOSE:
      if (busy_) {
        closeRequested_ = true;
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

std::wstring MainForm::InputFileName() const {
  return openedFileName_.empty() ? OwnExecutablePath() : openedFileName_;
}

std::unique_ptr<Stream> MainForm::OpenInput() const {
  return OpenReadOnly(InputFileName());
}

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
  HWND openAfter = Control(IDC_OPEN_AFTER_CHECK);
  Show(openAfter, display.OpenAfterVisible);
  SendMessageW(openAfter, BM_SETCHECK, display.OpenAfterChecked ? BST_CHECKED : BST_UNCHECKED, 0);
  Show(Control(IDC_FROM_LABEL), display.FromVisible);
  Show(Control(IDC_SENDER_LABEL), display.FromVisible);
  Show(Control(IDC_DOWNLOAD_GROUP), display.DownloadVisible);
  SetText(Control(IDC_TITLE_LABEL), display.Title);
  SetText(Control(IDC_NAME_CAPTION_LABEL), display.NameCaption);
  SetText(Control(IDC_PROMPT_LABEL), display.Prompt);
  SetText(window_, display.Title);
}

void MainForm::InitMainForm() {
  outputFileName_.clear();
  openedFileName_.clear();
  flags_ = DefaultFlags;
  HWND password = Control(IDC_PASSWORD_EDIT);
  SendMessageW(password, EM_SETPASSWORDCHAR, 0, 0);
  SendMessageW(password, EM_SETPASSWORDCHAR, L'*', 0);
  SetText(Control(IDC_DOWNLOAD_LABEL), texts_.Get(IDS_DOWNLOAD_OFFER));
  SetText(Control(IDC_OPEN_AFTER_CHECK), texts_.Get(IDS_OPEN_AFTER));
  SetText(Control(IDC_DECRYPT_BUTTON), texts_.Get(IDS_DECRYPT));
  // A missing picture leaves its area blank.
  picture_ = static_cast<HBITMAP>(LoadImageW(instance_, L"SFX_1", IMAGE_BITMAP, 0, 0, 0));

  bool probed = false;
  bool closing = false;
  try {
    {
      std::unique_ptr<Stream> input = OpenInput();
      const bool found = ReadPackageHeader(*input, true);
      std::string text;
      input->Seek(headerOffset_);
      if (found && ReadSender(*input, text)) SetText(Control(IDC_SENDER_LABEL), WideFromAnsi(text));
      input->Seek(headerOffset_);
      if (found && ReadSubject(*input, text)) SetText(Control(IDC_NAME_LABEL), WideFromAnsi(text));
      if (!found) headerOffset_ = 0;
      probed = found;
    }
    if (!probed) {
      if (std::optional<std::wstring> chosen = AskOpenFile()) {
        openedFileName_ = *chosen;
        frontend::WindowDisplay display = frontend::OpenedFileDisplay(openedFileName_, texts_);
        SetText(Control(IDC_TITLE_LABEL), display.Title);
        SetText(window_, display.Title);
        SetText(Control(IDC_PROMPT_LABEL), display.Prompt);
        probed = true;
      } else {
        closing = true;
        PostMessageW(window_, WM_CLOSE, 0, 0);
      }
    }
  } catch (const std::exception& e) {
    if (!probed) {
      SetText(Control(IDC_TITLE_LABEL), texts_.Get(IDS_TITLE_FILE));
      SetText(window_, texts_.Get(IDS_TITLE_FILE));
    }
    ErrorBox(WideFromUtf8(e.what()));
    PostMessageW(window_, WM_CLOSE, 0, 0);
    return;
  }
  if (closing) return;
  ShowWindow(window_, SW_SHOW);
  SetFocus(Control(IDC_PASSWORD_EDIT));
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

std::optional<std::wstring> MainForm::AskSaveFile(const frontend::SavePlan& plan) {
  return AskFile(true, IDS_SAVE_FILTER, IDS_SAVE_DIALOG_TITLE, plan.ProposedName,
                 plan.InitialDir, OFN_OVERWRITEPROMPT);
}

bool MainForm::ConfirmReplace(const std::wstring& destination) {
  const std::wstring text = frontend::FormatText(texts_.Get(IDS_REPLACE_PROMPT), {destination});
  const std::wstring caption = WindowText(window_);
  return MessageBoxW(window_, text.c_str(), caption.c_str(),
                     MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_SETFOREGROUND) == IDYES;
}

void MainForm::ShowInvalidFile() {
  HWND label = Control(IDC_ERROR_LABEL);
  errorRed_ = true;
  SetText(label, texts_.Get(IDS_INVALID_FILE));
  Show(label, true);
  InvalidateRect(label, nullptr, TRUE);
}

void MainForm::ErrorBox(const std::wstring& text) {
  const std::wstring caption = WindowText(window_);
  MessageBoxW(window_, text.c_str(), caption.c_str(), MB_ICONERROR | MB_SETFOREGROUND);
}

void MainForm::DecryptCommand() {
  if (busy_) return;
  busy_ = true;
  HWND decryptButton = Control(IDC_DECRYPT_BUTTON);
  HWND bar = Control(IDC_PROGRESS_BAR);
  EnableWindow(decryptButton, FALSE);
  ScopeExit end([&] {
    EnableWindow(decryptButton, TRUE);
    busy_ = false;
    if (closeRequested_) PostMessageW(window_, WM_CLOSE, 0, 0);
  });
  try {
    std::unique_ptr<Stream> input = OpenInput();
    bool isPackage = openedFileName_.empty();
    if (!isPackage && frontend::HasPackageExtension(openedFileName_)) {
      isPackage = ReadPackageHeader(*input, false);
    }
    ScopeExit hideBar([&] { Show(bar, false); });
    input->Seek(headerOffset_);

    std::wstring defaultName;
    if (isPackage) {
      std::string saveName;
      if (!ReadSaveName(*input, saveName)) {
        ShowInvalidFile();
        return;
      }
      defaultName = WideFromAnsi(saveName);
    } else {
      defaultName = frontend::WithoutExtension(InputFileName());
    }
    const std::wstring documents = DocumentsFolder();
    const frontend::SavePlan plan = frontend::PlanSave(flags_, isPackage, defaultName,
                                                       CurrentDirectory(), documents, texts_);
    std::wstring destination;
    if (plan.ShowDialog) {
      std::optional<std::wstring> chosen = AskSaveFile(plan);
      if (!chosen) return;
      destination = frontend::DestinationOf(*chosen, documents);
    } else {
      destination = plan.Destination;
      if (frontend::AsksBeforeReplacing(false, PathExists(destination)) &&
          !ConfirmReplace(destination)) {
        return;
      }
    }

    FileSystem& files = Files();
    TempFileGuard finished(files, files.MakeTempFile("tmp"));
    std::unique_ptr<Stream> output = files.Create(finished.Path());
    input->Seek(headerOffset_);
    SendMessageW(bar, PBM_SETPOS, 0, 0);
    Show(bar, true);

    std::wstring typed = WindowText(Control(IDC_PASSWORD_EDIT));
    std::string password = AnsiFromWide(typed);
    SecureWipeString(typed);
    BarProgress progress(window_, bar);
    BoxNotifier notifier(texts_);
    DecryptResult result;
    try {
      result = DecryptPackage(*input, *output, password, isPackage, &progress, &notifier, files);
    } catch (...) {
      SecureWipeString(password);
      throw;
    }
    SecureWipeString(password);
    output.reset();
    input.reset();
    if (!result.Ok()) {
      Show(Control(IDC_ERROR_LABEL), false);
      return;
    }

    const DWORD saveError = SaveResult(WideFromUtf8(finished.Path()), destination, InputFileName());
    if (saveError != ERROR_SUCCESS) {
      ErrorBox(frontend::FormatText(texts_.Get(IDS_SAVE_FAILED),
                                    {destination, SystemErrorText(saveError)}));
      return;
    }
    outputFileName_ = destination;
    if (frontend::OpensResult(CheckOf(Control(IDC_OPEN_AFTER_CHECK)))) {
      ShowWindow(window_, SW_HIDE);
      OpenDocument(window_, destination, frontend::WaitsForViewer(flags_));
      PostMessageW(window_, WM_CLOSE, 0, 0);
    }
  } catch (const std::exception& e) {
    ErrorBox(WideFromUtf8(e.what()));
  }
}

bool MainForm::HandleKey(const MSG& msg) {
  if (window_ == nullptr || (msg.hwnd != window_ && !IsChild(window_, msg.hwnd))) return false;
  if (msg.message == WM_KEYDOWN) {
    switch (msg.wParam) {
      case VK_RETURN:
        RunKeyAction(frontend::EnterKeyAction(GetDlgCtrlID(msg.hwnd), Usable(IDC_DECRYPT_BUTTON)));
        return true;
      case VK_ESCAPE:
        RunKeyAction(frontend::EscapeKeyAction(Usable(IDC_CANCEL_BUTTON)));
        return true;
      case VK_TAB: {
        if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
        const int next =
            frontend::NextTabStop(frontend::kTabOrder, GetDlgCtrlID(GetFocus()),
                                  GetKeyState(VK_SHIFT) < 0, [this](int id) { return Usable(id); });
        if (next != 0) {
          HWND control = Control(next);
          SetFocus(control);
          if (next == IDC_PASSWORD_EDIT) SendMessageW(control, EM_SETSEL, 0, -1);
        }
        return true;
      }
      default:
        return false;
    }
  }
  if (msg.message == WM_SYSCHAR) {
    const wchar_t key = static_cast<wchar_t>(msg.wParam);
    for (int id : {IDC_OPEN_AFTER_CHECK, IDC_DECRYPT_BUTTON, IDC_CANCEL_BUTTON}) {
      HWND control = Control(id);
      if (!Usable(id) || !frontend::MatchesMnemonic(WindowText(control), key)) continue;
      if (id == IDC_OPEN_AFTER_CHECK) SetFocus(control);
      SendMessageW(control, BM_CLICK, 0, 0);
      return true;
    }
  }
  return false;
}

void MainForm::RunKeyAction(frontend::KeyAction action) {
  switch (action) {
    case frontend::KeyAction::Decrypt:
      DecryptCommand();
      break;
    case frontend::KeyAction::OpenDownloadPage:
      OpenDownloadPage();
      break;
    case frontend::KeyAction::Close:
      PostMessageW(window_, WM_CLOSE, 0, 0);
      break;
    case frontend::KeyAction::None:
      break;
  }
}

void MainForm::OpenDownloadPage() {
  OpenWebPage(texts_.Get(IDS_OPEN_VERB), KESTRANE_DOWNLOAD_PAGE_URL);
}

void MainForm::UpdatePasswordMask() {
  HWND password = Control(IDC_PASSWORD_EDIT);
  const bool hide = SendMessageW(Control(IDC_HIDE_TYPING_CHECK), BM_GETCHECK, 0, 0) == BST_CHECKED;
  SendMessageW(password, EM_SETPASSWORDCHAR, hide ? L'*' : 0, 0);
  InvalidateRect(password, nullptr, TRUE);
}

void MainForm::OnDestroy() {
  // A view-only result lives only while the program does.
  if (frontend::DeletesAtExit(flags_, outputFileName_) && PathExists(outputFileName_)) {
    DeleteFileW(outputFileName_.c_str());
  }
}

}  // namespace kestrane::win32
