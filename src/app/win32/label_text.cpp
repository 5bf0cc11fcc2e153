/*
 * Reshapes text for the window's controls: line breaks become a pilcrow marker for one-line
 * labels, and bar-separated filters become NUL-separated lists.
 */
#include "app/win32/label_text.h"

namespace kestrane::win32 {

std::wstring OneLine(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'\r' && text[i] != L'\n') {
      out += text[i];
      continue;
    }
    // CR LF counts as one break, not two.
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
    out += L" \u00B6 ";
  }
  return out;
}

std::wstring DialogFilter(std::wstring_view barSeparated) {
  std::wstring out(barSeparated);
  for (wchar_t& c : out) {
    if (c == L'|') c = L'\0';
  }
  out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

}  // namespace kestrane::win32
