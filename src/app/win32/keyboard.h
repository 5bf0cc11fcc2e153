#pragma once
// Keyboard rules of the main window: Enter and Escape, Tab order, Alt mnemonics.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "app/win32/control_ids.h"

namespace kestrane::win32 {

enum class KeyAction { None, Decrypt, OpenDownloadPage, Close };

// Enter on a check box runs the Decrypt command, on the Download button opens the download page,
// on the Cancel button presses it, as in any dialog; anywhere else it presses the Decrypt button
// when that is visible and enabled. A Cancel that the window focused itself when a decryption
// started was not chosen: Enter there is the Enter that started it, pressed again.
KeyAction EnterKeyAction(int focusedId, bool decryptUsable, bool cancelChosen = true) noexcept;

// A key held down repeats its key-down message; only the first press counts.
bool IsAutoRepeat(std::uint32_t keyData) noexcept;

// Input made before mark (message times, in milliseconds that wrap around) came while the window
// was busy, however late it is read.
bool CameBefore(std::uint32_t inputTime, std::uint32_t mark) noexcept;

// Escape presses the Cancel button from any control, when that is visible and enabled.
KeyAction EscapeKeyAction(bool cancelUsable) noexcept;

// The controls that take the focus, in Tab order.
inline constexpr int kTabOrder[] = {IDC_PASSWORD_EDIT,   IDC_HIDE_TYPING_CHECK,
                                    IDC_DOWNLOAD_BUTTON, IDC_OPEN_AFTER_CHECK,
                                    IDC_DECRYPT_BUTTON,  IDC_CANCEL_BUTTON};

// The next usable control after current (before it when backward), wrapping around; from the
// first (last) one when current is not in the order. 0 when no control is usable.
int NextTabStop(std::span<const int> order, int current, bool backward,
                const std::function<bool(int)>& usable);

// True when caption marks key (case-insensitive, letters and digits) with '&'.
bool MatchesMnemonic(std::wstring_view caption, wchar_t key) noexcept;

}  // namespace kestrane::win32
