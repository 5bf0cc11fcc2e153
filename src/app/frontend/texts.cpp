/*
 * Gives built-in window texts by id from a table that texts.def fills, plus text helpers for %s
 * substitution, ASCII lower-casing and dialog filter lists.
 */
#include "app/frontend/texts.h"

namespace kestrane::frontend {
namespace {

struct TextEntry {
  unsigned Id;
  const wchar_t* Text;
};

constexpr TextEntry kTexts[] = {
#define KESTRANE_TEXT(id, text) {id, text},
#include "app/frontend/texts.def"
#undef KESTRANE_TEXT
};

}  // namespace

// Linear search: an unknown id gives an empty string, and for a repeated id the first entry wins.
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
    // Once args run out, a later %s is copied as it stands: "%s and %s" with one arg "a" gives "a
    // and %s".
    if (next != args.end() && format.compare(i, 2, L"%s") == 0) {
      out += *next++;
      i += 2;
    } else {
      out += format[i++];
    }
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

std::wstring DialogFilter(std::wstring_view barSeparated) {
  std::wstring out(barSeparated);
  for (wchar_t& c : out) {
    if (c == L'|') c = L'\0';
  }
  // The list ends in two NULs after the last entry.
  out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

}  // namespace kestrane::frontend
