#include "cli/names.h"

#include <cstdint>

#include "package/codepage.h"
#include "package/safe_name.h"

namespace kestrane::cli {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

// The character at text[i]; the text comes from our own conversion, so it is valid UTF-8, and a
// stray byte is taken as itself.
char32_t Next(std::string_view text, std::size_t& i) {
  const std::int32_t c = DecodeUtf8(text, i);
  if (c >= 0) return char32_t(c);
  return char32_t(std::uint8_t(text[i++]));
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string_view FileNamePart(std::string_view path) {
  std::size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1])) --i;
  return path.substr(i);
}

std::string_view DirectoryPart(std::string_view path) {
  return path.substr(0, path.size() - FileNamePart(path).size());
}

std::string WithoutExtension(std::string_view path) {
  const std::string_view name = FileNamePart(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(path);
  return std::string(path.substr(0, path.size() - (name.size() - dot)));
}

std::string PackageDestination(std::string_view saveName, std::string_view inputPath) {
  std::string name = SafeFileName(saveName);
  if (!name.empty()) return name;
  const std::string_view input = FileNamePart(inputPath);
  name = SafeFileName(WithoutExtension(input));
  if (name.empty() || name == input) name += name.empty() ? "decrypted" : ".out";
  return name;
}

std::string EncryptedFileDestination(std::string_view inputPath) {
  std::string path = WithoutExtension(inputPath);
  if (path == inputPath) path += ".out";
  return path;
}

std::string Printable(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const char32_t c = Next(utf8, i);
    if (IsControl(c)) {
      out += "\\x";
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out.append(utf8.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace kestrane::cli
