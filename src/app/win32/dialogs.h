#pragma once
// The file dialogs and message boxes of the window, each owned as the program's rules say.
#include <windows.h>

#include <optional>
#include <string>

#include "app/win32/save_plan.h"
#include "app/win32/win32_text.h"

namespace kestrane::win32 {

// The Open dialog for an encrypted file; none when cancelled.
std::optional<std::wstring> AskOpenFile(HWND owner, const ResourceTexts& texts);
// The Save dialog as the plan proposes it; none when cancelled.
std::optional<std::wstring> AskSaveFile(HWND owner, const ResourceTexts& texts,
                                        const SavePlan& plan);
// "... already exists. Do you want to replace it?" (appeared: "... appeared while the file was
// being decrypted."), No by default.
bool ConfirmReplace(HWND owner, const ResourceTexts& texts, const std::wstring& destination,
                    bool appeared);
// A result of a type that runs something (frontend/file_types.h), before it is opened: true to
// open it, No by default.
bool ConfirmOpenRunnable(HWND owner, const ResourceTexts& texts, const std::wstring& name,
                         const std::wstring& type);
// "... is open for viewing": returns once the person says they have finished with the file.
void ViewingBox(HWND owner, const ResourceTexts& texts, const std::wstring& path);
// A view-only result that could not be deleted: true when the person asks to try again, false
// when they keep the file. On top: the window may be hidden behind a viewer.
bool RetryDeleteBox(HWND owner, const ResourceTexts& texts, const std::wstring& path);
// Something the person should know before the window goes on or closes: owned by it.
void InfoBox(HWND owner, const std::wstring& text);
// An error of the window's own commands, or of saving its result: owned by it, with its caption.
void ErrorBox(HWND owner, const std::wstring& text);
// A result that nothing vouches for: owned by the window, before it says where the result went.
void WarningBox(HWND owner, const std::wstring& caption, const std::wstring& text);
// A decryption error, with a caption of its own: owned by the window, so that activating the
// window (topmost) never covers it.
void DecryptionErrorBox(HWND owner, const std::wstring& caption, const std::wstring& text);

}  // namespace kestrane::win32
