#pragma once
// The program's texts by string-table id, the same in every front end, and their formatting. The
// shared layer's text is UTF-8; the window turns it into UTF-16 at its edge.
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "frontend/text_ids.h"

namespace kestrane::frontend {

// Where the texts come from: the string table in the Windows program, the built-in copy of the
// same list in the tool, the page and the tests.
class Texts {
 public:
  virtual ~Texts() = default;
  virtual std::string Get(unsigned id) const = 0;
};

// The texts compiled from texts.def; an unknown id gives an empty text.
class BuiltInTexts : public Texts {
 public:
  std::string Get(unsigned id) const override;
};

// Replaces each "%s" of format, in order, with the next argument; a "%s" beyond the arguments
// is left as it stands.
std::string FormatText(std::string_view format, std::span<const std::string_view> args);
inline std::string FormatText(std::string_view format,
                              std::initializer_list<std::string_view> args) {
  return FormatText(format, std::span(args.begin(), args.size()));
}

// Lower-cases the letters A to Z only; every other character stays as it is.
std::string LowerAsciiLetters(std::string_view text);

}  // namespace kestrane::frontend
