/*
 * Looks up the program's texts in a table that texts.def fills through the KESTRANE_TEXT macro,
 * and formats them with arguments.
 */
#include "frontend/texts.h"

namespace kestrane::frontend {
namespace {

struct TextEntry {
  unsigned Id;
  const char* Text;
};

constexpr TextEntry kTexts[] = {
#define KESTRANE_TEXT(id, text) {id, text},
#include "frontend/texts.def"
#undef KESTRANE_TEXT
};

}  // namespace

std::string BuiltInTexts::Get(unsigned id) const {
  // A linear scan of the whole table; if an id appears twice, the first entry wins.
  for (const TextEntry& e : kTexts) {
    if (e.Id == id) return e.Text;
  }
  return {};
}

std::string FormatText(std::string_view format, std::span<const std::string_view> args) {
  std::string out;
  auto next = args.begin();
  std::size_t i = 0;
  while (i < format.size()) {
    // compare with length 2 at the last character sees only one byte, so a lone trailing "%" is
    // copied as it stands.
    if (next != args.end() && format.compare(i, 2, "%s") == 0) {
      out += *next++;
      i += 2;
    } else {
      out += format[i++];
    }
  }
  return out;
}

std::string LowerAsciiLetters(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace kestrane::frontend
