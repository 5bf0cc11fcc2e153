/*
 * Draws a progress bar with the count of bytes written on stderr, redrawing one terminal line
 * through a carriage return, and formats sizes and system text for it. Draw remembers its last
 * line, so an unchanged bar is not rewritten and a shorter one is padded over. Clear blanks that
 * line; Finish redraws the last value before clearing.
 */
#include "app/cli/progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/terminal.h"

namespace kestrane::cli {

std::string OneLine(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only CR LF pairs become one space; a lone CR or LF is kept as it is.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += ' ';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string SizeText(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = double(bytes) / 1024;
  int unit = 0;
  // The loop stops at TiB, so larger counts stay in TiB. Example: 3,565,158 bytes is 3481.6 KiB,
  // then 3.4 MiB.
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

// Room after the bar for " 100%  1023.9 MiB written".
constexpr int kTail = 26;

void TerminalReport::Finish() {
  if (drawn_) Draw(value_);
  Clear();
}

void TerminalReport::Draw(std::int32_t value) {
  value_ = value;
  if (!showBar_) return;
  // The width is fixed at the first draw: the terminal's columns less the tail and 3 for the
  // brackets and space, kept between 10 and 50. Example: 80 columns give 51, clamped to 50.
  if (!drawn_) width_ = std::clamp(TerminalColumns() - kTail - 3, 10, 50);
  // Example: 37% of a width of 50 gives 37 * 50 / 100 = 18 hashes, with the rest dots.
  const int filled = int(value) * width_ / 100;
  std::string line = "\r[";
  line.append(std::size_t(filled), '#');
  line.append(std::size_t(width_ - filled), '.');
  line += "] " + std::to_string(value) + "%";
  if (written_) line += "  " + SizeText(written_->load()) + " written";
  if (drawn_ && line == line_) return;
  // Pads over a longer line drawn before.
  const std::size_t shown = line.size();
  if (line_.size() > shown) line.append(line_.size() - shown, ' ');
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  line.resize(shown);
  line_ = std::move(line);
  drawn_ = true;
}

void TerminalReport::Clear() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r%*s\r", int(line_.size()), "");
  std::fflush(stderr);
  drawn_ = false;
  line_.clear();
}

}  // namespace kestrane::cli
