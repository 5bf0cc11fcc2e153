#pragma once
// Windows only: the one conversion between the system's UTF-16 text and the UTF-8 text of the
// rest of the program (paths, messages, the shared layer's texts).
#include <string>
#include <string_view>

namespace kestrane {

// An invalid sequence (a lone surrogate, a byte that is no UTF-8) becomes U+FFFD.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
// Appends text to out in one growth of its storage: where out was reserved for it, a secret
// leaves no copy behind in a buffer given up.
void AppendUtf8(std::wstring_view text, std::string& out);
// Empty when text is not valid UTF-8: a path that would name another file than the one asked for.
std::wstring WideFromUtf8Exact(std::string_view text);

}  // namespace kestrane
