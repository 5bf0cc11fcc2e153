/*
 * Pure keyboard rules that make no window calls. They decide which action Enter or Escape yields,
 * whether a key-down is a repeat, and whether input came before a mark on a clock that wraps. They
 * also find the next Tab stop and check whether a caption's '&' letter matches a key.
 */
#include "app/win32/keyboard.h"

namespace kestrane::win32 {
namespace {

wchar_t LowerAscii(wchar_t c) noexcept {
  return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

}  // namespace

KeyAction EnterKeyAction(int focusedId, bool decryptUsable, bool cancelChosen) noexcept {
  switch (focusedId) {
    case IDC_HIDE_TYPING_CHECK:
    case IDC_OPEN_AFTER_CHECK:
      return KeyAction::Decrypt;
    case IDC_DOWNLOAD_BUTTON:
      return KeyAction::OpenDownloadPage;
    case IDC_CANCEL_BUTTON:
      return cancelChosen ? KeyAction::Close : KeyAction::None;
    default:
      return decryptUsable ? KeyAction::Decrypt : KeyAction::None;
  }
}

// Bit 30 of a key message's lParam holds the previous key state, and is set when the key was
// already down.
bool IsAutoRepeat(std::uint32_t keyData) noexcept { return (keyData & (1u << 30)) != 0; }

bool CameBefore(std::uint32_t inputTime, std::uint32_t mark) noexcept {
  // The signed difference survives the wrap at 2^32 ms: inputTime 0xFFFFFFF0 against mark 0x10
  // gives -32, so before.
  return static_cast<std::int32_t>(inputTime - mark) < 0;
}

KeyAction EscapeKeyAction(bool cancelUsable) noexcept {
  return cancelUsable ? KeyAction::Close : KeyAction::None;
}

int NextTabStop(std::span<const int> order, int current, bool backward,
                const std::function<bool(int)>& usable) {
  const std::size_t n = order.size();
  if (n == 0) return 0;
  std::size_t start = backward ? 0 : n - 1;  // so that the first step lands on the first (last)
  for (std::size_t i = 0; i < n; ++i) {
    if (order[i] == current) start = i;
  }
  for (std::size_t step = 1; step <= n; ++step) {
    // With six entries and current at index 5, going forward gives (5 + 1) % 6 = 0, the first
    // entry.
    const std::size_t i = backward ? (start + n - step) % n : (start + step) % n;
    if (usable(order[i])) return order[i];
  }
  return 0;
}

bool MatchesMnemonic(std::wstring_view caption, wchar_t key) noexcept {
  // A trailing '&' has no character after it, so it marks nothing.
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != L'&') continue;
    if (caption[i + 1] == L'&') {
      ++i;  // "&&" is a plain '&'
      continue;
    }
    return LowerAscii(caption[i + 1]) == LowerAscii(key);
  }
  return false;
}

}  // namespace kestrane::win32
