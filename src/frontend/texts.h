#pragma once
// The program's texts by string-table id, the same in every front end, and their formatting.
#include <initializer_list>
#include <string>
#include <string_view>

#include "frontend/text_ids.h"

namespace kestrane::frontend {

// Where the texts come from: the string table in the Windows program, the built-in copy of the
// same list in the tool, the page and the tests.
class Texts {
 public:
  virtual ~Texts() = default;
  virtual std::wstring Get(unsigned id) const = 0;
};

// The texts compiled from texts.def; an unknown id gives an empty text.
class BuiltInTexts : public Texts {
 public:
  std::wstring Get(unsigned id) const override;
};

// Replaces each "%s" of format, in order, with the next argument; a "%s" beyond the arguments
// is left as it stands.
std::wstring FormatText(std::wstring_view format, std::initializer_list<std::wstring_view> args);

// The front end's text is UTF-16 on Windows (UTF-32 where wchar_t is wider, as in the native
// tests); the core's text is UTF-8. A lone surrogate or an invalid byte becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);
std::wstring WideFromUtf8(std::string_view text);

// Lower-cases the letters A to Z only; every other character stays as it is.
std::wstring LowerAsciiLetters(std::wstring_view text);

}  // namespace kestrane::frontend
