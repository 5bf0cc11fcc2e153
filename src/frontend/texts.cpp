#include "frontend/texts.h"

#include <cstdint>

#include "package/codepage.h"

namespace kestrane::frontend {
namespace {

struct TextEntry {
  unsigned Id;
  const wchar_t* Text;
};

constexpr TextEntry kTexts[] = {
#define KESTRANE_TEXT(id, text) {id, text},
#include "frontend/texts.def"
#undef KESTRANE_TEXT
};

}  // namespace

std::wstring BuiltInTexts::Get(unsigned id) const {
  for (const TextEntry& e : kTexts) {
    if (e.Id == id) return e.Text;
  }
  return {};
}

std::wstring FormatText(std::wstring_view format, std::initializer_list<std::wstring_view> args) {
  std::wstring out;
  auto next = args.begin();
  std::size_t i = 0;
  while (i < format.size()) {
    if (next != args.end() && format.compare(i, 2, L"%s") == 0) {
      out += *next++;
      i += 2;
    } else {
      out += format[i++];
    }
  }
  return out;
}

// The front end's text is UTF-16 on Windows (UTF-32 where wchar_t is wider, as in the native
// tests); the safe-name rule works on UTF-8. A lone surrogate, which no code page yields,
// becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
          text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[++i]) - 0xDC00);
      }
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::wstring WideFromUtf8(std::string_view text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size();) {
    std::int32_t c = DecodeUtf8(text, i);
    if (c < 0) {
      c = 0xFFFD;
      ++i;
    }
    if constexpr (sizeof(wchar_t) == 2) {
      if (c >= 0x10000) {
        out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        c = 0xDC00 + ((c - 0x10000) & 0x3FF);
      }
    }
    out += static_cast<wchar_t>(c);
  }
  return out;
}

std::wstring LowerAsciiLetters(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return out;
}

}  // namespace kestrane::frontend
