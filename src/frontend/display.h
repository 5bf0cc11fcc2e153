#pragma once
// What the main window shows after start-up: texts and visibility by the package's option word,
// or for an encrypted file chosen in the Open dialog. Texts are UTF-8.
#include <string>
#include <string_view>

#include "frontend/texts.h"
#include "package/container.h"

namespace kestrane::frontend {

struct WindowDisplay {
  std::string Title;        // the title label and the window caption
  std::string NameCaption;  // before the subject: "Subject:" or "File:"
  std::string Prompt;
  std::string PromptDetail;  // shown under the prompt: a chosen file's name
  bool FromVisible = false;  // "From:" and the sender
  bool OpenAfterVisible = true;
  bool OpenAfterChecked = false;
  bool DownloadVisible = true;
};

// The window for a package with this option word ("e-mail" or "file" display mode).
WindowDisplay PackageDisplay(TPackageFlags flags, const Texts& texts);

// The window for an encrypted file: the file texts, with the file's name under the prompt; the
// rest keeps its state from creation.
WindowDisplay OpenedFileDisplay(std::string_view path, const Texts& texts);

}  // namespace kestrane::frontend
