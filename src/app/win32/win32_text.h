#pragma once
// Text conversions at the edge of the Windows API, and the string table as the window's texts.
#include <windows.h>

#include <string>
#include <string_view>

#include "frontend/texts.h"

namespace kestrane::win32 {

// Package header strings and passwords are 8-bit text in the ANSI code page.
std::wstring WideFromAnsi(std::string_view text);
std::string AnsiFromWide(std::wstring_view text);
// A header string as the shared layer takes it (frontend::HeaderDecoder): UTF-8.
std::string Utf8FromAnsi(std::string_view text);

// The platform layer's paths and the exceptions' messages are UTF-8: one converter for all.
using frontend::Utf8FromWide;
using frontend::WideFromUtf8;

// The window's texts from the program's string table.
class ResourceTexts : public frontend::Texts {
 public:
  explicit ResourceTexts(HINSTANCE instance) : instance_(instance) {}
  std::wstring Get(unsigned id) const override;

 private:
  HINSTANCE instance_;
};

std::wstring WindowText(HWND window);

// The system's description of a Win32 error code.
std::wstring SystemErrorText(DWORD error);

}  // namespace kestrane::win32
