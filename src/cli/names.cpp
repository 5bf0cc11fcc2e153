#include "cli/names.h"

#include <array>
#include <cstdint>

#include "package/codepage.h"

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

bool IsRefusedInNames(char32_t c) {
  if (IsControl(c)) return true;
  for (char r : std::string_view("<>:\"/\\|?*"))
    if (c == char32_t(r)) return true;
  return false;
}

bool IsDeviceName(std::string_view stem) {
  std::string upper;
  for (char c : stem) upper += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  for (std::string_view d : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (upper == d) return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

// Cuts text to at most n bytes without splitting a UTF-8 character.
std::string_view CutUtf8(std::string_view text, std::size_t n) {
  if (text.size() <= n) return text;
  while (n > 0 && (std::uint8_t(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

constexpr std::size_t kMaxNameBytes = 200;  // below every common file system's limit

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

std::string SafeFileName(std::string_view name) {
  name = FileNamePart(name);
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t start = i;
    const char32_t c = Next(name, i);
    if (IsRefusedInNames(c))
      out += '_';
    else
      out.append(name.substr(start, i - start));
  }
  // Windows drops trailing dots and spaces; leading spaces only confuse.
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  const std::size_t first = out.find_first_not_of(' ');
  out.erase(0, first == std::string::npos ? out.size() : first);
  if (out.empty()) return {};
  // No hidden files, and no "." or "..".
  if (out[0] == '.') out[0] = '_';

  std::string_view stem = out, extension;
  if (const std::size_t dot = out.find('.'); dot != std::string::npos) {
    stem = std::string_view(out).substr(0, dot);
    extension = std::string_view(out).substr(dot);
  }
  if (IsDeviceName(stem)) return "_" + out;
  if (out.size() > kMaxNameBytes) {
    if (extension.size() > 32) extension = {};
    return std::string(CutUtf8(stem, kMaxNameBytes - extension.size())) + std::string(extension);
  }
  return out;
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
