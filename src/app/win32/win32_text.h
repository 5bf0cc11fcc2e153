#pragma once
// Text at the edge of the Windows API: the window speaks UTF-16, the shared layer and the
// platform UTF-8 (converted once, in platform/utf16_win32.h); package headers and passwords are
// 8-bit text in the ANSI code page.
#include <windows.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "frontend/password.h"
#include "frontend/texts.h"
#include "platform/utf16_win32.h"

namespace kestrane::win32 {

using kestrane::Utf8FromWide;
using kestrane::WideFromUtf8;

// A header string as the shared layer takes it (frontend::HeaderDecoder): UTF-8.
std::string Utf8FromAnsi(std::string_view text);

// The key of the password typed in the window, by the rule every front end shares, in the
// system's ANSI code page. Where the shared rule does not know that code page, the system's own
// conversion, which the rule follows where it does, makes the bytes.
frontend::TypedKey KeyOfTyped(std::wstring_view typed);

// The window's texts from the program's string table: UTF-8 for the shared layer, UTF-16 for
// the window's controls and boxes.
class ResourceTexts : public frontend::Texts {
 public:
  explicit ResourceTexts(HINSTANCE instance) : instance_(instance) {}
  std::string Get(unsigned id) const override;
  std::wstring Wide(unsigned id) const;
  // The text with each "%s" filled in order, as frontend::FormatText does.
  std::wstring Format(unsigned id, std::initializer_list<std::wstring_view> args) const;

 private:
  HINSTANCE instance_;
};

std::wstring WindowText(HWND window);

}  // namespace kestrane::win32
