/*
 * Builds the window's Open and Save dialogs and its message boxes on the common dialog and
 * MessageBoxW calls. AskFile fills one OPENFILENAMEW for both dialogs, with its filter and title
 * taken from the resource texts and the proposed name copied into a zeroed path buffer; the two
 * public dialog calls differ only in their strings, start values and flags. Most boxes go through
 * OwnedBox, which captions them with the owner window's text, while WarningBox and
 * DecryptionErrorBox take their caption from the caller.
 */
#include "app/win32/dialogs.h"

#include <commdlg.h>

#include <vector>

#include "app/win32/label_text.h"

namespace kestrane::win32 {
namespace {

// Room for the longest extended-length path Windows allows, 32767 characters, and its terminating
// zero.
constexpr std::size_t kPathBuffer = 32768;

std::optional<std::wstring> AskFile(HWND owner, const ResourceTexts& texts, bool save,
                                    UINT filterId, UINT titleId, const std::wstring& proposed,
                                    const std::wstring& initialDir, DWORD flags) {
  const std::wstring filter = DialogFilter(texts.Wide(filterId));
  const std::wstring title = texts.Wide(titleId);
  std::vector<wchar_t> file(kPathBuffer, L'\0');
  // At most size - 1 characters are copied into the zero-filled buffer, so the name stays
  // terminated; a longer proposal is cut short.
  proposed.copy(file.data(), file.size() - 1);
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  // An empty folder is passed as null, so the dialog chooses its own start folder.
  dialog.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
  dialog.lpstrTitle = title.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | flags;
  // Both a cancel and a failure of the dialog come back as none.
  if (!(save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog))) return std::nullopt;
  // Without multiple selection the buffer holds one path, read up to its first zero.
  return std::wstring(file.data());
}

// A box owned by the window, with its caption.
int OwnedBox(HWND owner, const std::wstring& text, UINT type) {
  // The caption is read from the window at each call, so it follows any change of the window's
  // title.
  const std::wstring caption = WindowText(owner);
  return MessageBoxW(owner, text.c_str(), caption.c_str(), type);
}

}  // namespace

std::optional<std::wstring> AskOpenFile(HWND owner, const ResourceTexts& texts) {
  // No proposed name or folder; OFN_FILEMUSTEXIST keeps the dialog from accepting a name that does
  // not exist.
  return AskFile(owner, texts, false, IDS_OPEN_FILTER, IDS_OPEN_DIALOG_TITLE, {}, {},
                 OFN_FILEMUSTEXIST);
}

std::optional<std::wstring> AskSaveFile(HWND owner, const ResourceTexts& texts,
                                        const SavePlan& plan) {
  // OFN_OVERWRITEPROMPT makes the dialog ask before an existing file is accepted, which is why a
  // chosen file that already exists counts as agreed to.
  return AskFile(owner, texts, true, IDS_SAVE_FILTER, IDS_SAVE_DIALOG_TITLE, plan.ProposedName,
                 plan.InitialDir, OFN_OVERWRITEPROMPT);
}

bool ConfirmReplace(HWND owner, const ResourceTexts& texts, const std::wstring& destination,
                    bool appeared) {
  // MB_DEFBUTTON2 makes No the default, so Enter keeps the existing file; only Yes returns true.
  return OwnedBox(owner,
                  texts.Format(appeared ? IDS_REPLACE_APPEARED : IDS_REPLACE_PROMPT, {destination}),
                  MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_SETFOREGROUND) == IDYES;
}

bool ConfirmOpenRunnable(HWND owner, const ResourceTexts& texts, const std::wstring& name,
                         const std::wstring& type) {
  return OwnedBox(owner, texts.Format(IDS_RUNS_SOMETHING, {type, name}),
                  MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_SETFOREGROUND) == IDYES;
}

void ViewingBox(HWND owner, const ResourceTexts& texts, const std::wstring& path) {
  // The window is hidden meanwhile: the box must not end up behind the viewer.
  OwnedBox(owner, texts.Format(IDS_VIEW_DONE, {path}),
           MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST);
}

bool RetryDeleteBox(HWND owner, const ResourceTexts& texts, const std::wstring& path) {
  // Only Retry returns true; Cancel, or closing the box, keeps the file.
  return OwnedBox(owner, texts.Format(IDS_NOT_DELETED, {path}),
                  MB_RETRYCANCEL | MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST) == IDRETRY;
}

void InfoBox(HWND owner, const std::wstring& text) {
  OwnedBox(owner, text, MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

void ErrorBox(HWND owner, const std::wstring& text) {
  // No button flag is given, so the box shows a single OK button.
  OwnedBox(owner, text, MB_ICONERROR | MB_SETFOREGROUND);
}

void WarningBox(HWND owner, const std::wstring& caption, const std::wstring& text) {
  MessageBoxW(owner, text.c_str(), caption.c_str(), MB_ICONWARNING | MB_SETFOREGROUND);
}

void DecryptionErrorBox(HWND owner, const std::wstring& caption, const std::wstring& text) {
  // Owned, and on top like the window: above it however Windows orders them.
  MessageBoxW(owner, text.c_str(), caption.c_str(), MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace kestrane::win32
