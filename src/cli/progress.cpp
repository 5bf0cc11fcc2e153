/*
 * Draws the progress bar and prints decryption errors on stderr. Draw redraws only when the
 * percentage changes. Clear blanks the bar's width plus its surrounding text, and DecryptionError
 * clears first so its line starts clean.
 */
#include "cli/progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/terminal.h"

namespace kestrane::cli {

std::string OneLine(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a "\r\n" pair becomes one space, so "a\r\nb" gives "a b"; a lone '\r' or '\n' is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += ' ';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void TerminalReport::DecryptionError(std::string_view caption, std::string_view text) {
  Clear();
  std::fprintf(stderr, "kestrane: %.*s: %s\n", int(caption.size()), caption.data(),
               OneLine(text).c_str());
}

void TerminalReport::Draw(std::int32_t value) {
  if (!showBar_ || value == last_) return;
  last_ = value;
  // The width is the terminal's columns minus 8, clamped to 10..50, and it is kept while the bar
  // is drawn so that Clear blanks the same span. At 40% with width 50, the bar shows 20 '#' and 30
  // '.'.
  if (!drawn_) width_ = std::clamp(TerminalColumns() - 8, 10, 50);
  const int filled = int(value) * width_ / 100;
  std::string line = "\r[";
  line.append(std::size_t(filled), '#');
  line.append(std::size_t(width_ - filled), '.');
  line += "] " + std::to_string(value) + "%";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  drawn_ = true;
}

void TerminalReport::Clear() {
  if (!drawn_) return;
  // The width_ + 8 spaces cover the brackets, the space and up to "100%".
  std::fprintf(stderr, "\r%*s\r", width_ + 8, "");
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace kestrane::cli
