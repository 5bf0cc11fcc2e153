#pragma once
// Open: everything decided about an input before the password is asked for, the same way in
// every front end. The kind comes from the contents alone, never from the file's name.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/stream.h"
#include "frontend/conclusion.h"
#include "frontend/display.h"
#include "frontend/probe.h"
#include "frontend/texts.h"

namespace kestrane::frontend {

// The header's 8-bit strings as UTF-8, in the sender's code page (the tool's --codepage, the
// Windows program's ANSI code page).
using HeaderDecoder = std::function<std::string(std::string_view)>;

struct Opened {
  std::string InputPath;  // as given: the input's name in the words of every ending
  InputProbe Probe;
  // Why it cannot be decrypted at all, told before the password (InvalidHeader, NotEncrypted
  // with the engine's code, Incomplete); a front end may still show what the header holds.
  std::optional<EndingFacts> Refusal;
  std::string Subject, Sender, SaveName;  // UTF-8
  bool ShowsSender = false;
  WindowDisplay Display;
  // The result's file name, and its folder: the input's own for an encrypted file, empty for a
  // package (the front end's place: the current folder, the documents folder, the chosen one).
  std::string DefaultName;
  std::string DefaultFolder;
};

// inputPath is UTF-8, '/', '\' and ':' ending its folder part. I/O failures throw.
Opened OpenInput(Stream& input, std::string_view inputPath, const HeaderDecoder& decode,
                 const Texts& texts);

}  // namespace kestrane::frontend
