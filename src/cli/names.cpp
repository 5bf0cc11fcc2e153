#include "cli/names.h"

#include <cstdint>

#include "package/codepage.h"
#include "package/safe_name.h"

namespace kestrane::cli {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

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

bool IsHiddenCharacter(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x61C || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

std::string Printable(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const std::int32_t c = DecodeUtf8(utf8, i);
    if (c < 0)
      AppendHex(out, "\\x", std::uint8_t(utf8[i++]), 2);
    else if (c < 0x100 && IsHiddenCharacter(char32_t(c)))
      AppendHex(out, "\\x", unsigned(c), 2);
    else if (IsHiddenCharacter(char32_t(c)))
      AppendHex(out, "\\u", unsigned(c), 4);
    else
      out.append(utf8.substr(start, i - start));
  }
  return out;
}

}  // namespace kestrane::cli
