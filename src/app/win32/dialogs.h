#pragma once
// The file dialogs and message boxes of the window, each owned as the program's rules say.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/win32/save_plan.h"
#include "frontend/texts.h"
#include "package/pipeline.h"

namespace kestrane::win32 {

// The Open dialog for an encrypted file; none when cancelled.
std::optional<std::wstring> AskOpenFile(HWND owner, const frontend::Texts& texts);
// The Save dialog as the plan proposes it; none when cancelled.
std::optional<std::wstring> AskSaveFile(HWND owner, const frontend::Texts& texts,
                                        const SavePlan& plan);
// "... already exists. Do you want to replace it?", No by default.
bool ConfirmReplace(HWND owner, const frontend::Texts& texts, const std::wstring& destination);
// "... is open for viewing": returns once the person says they have finished with the file.
void ViewingBox(HWND owner, const frontend::Texts& texts, const std::wstring& path);
// The result could not be put at destination: a full disk names the folder.
void SaveFailedBox(HWND owner, const frontend::Texts& texts, const std::wstring& destination,
                   DWORD code);
// An error of the window's own commands: owned by it, with its caption.
void ErrorBox(HWND owner, const std::wstring& text);
// A decryption error comes in a box of its own, on top of everything.
void DecryptionErrorBox(const frontend::Texts& texts, DecryptOutcome outcome,
                        std::int32_t engineCode);

}  // namespace kestrane::win32
