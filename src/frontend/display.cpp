/*
 * Builds what the main window shows, either from a package's option word or for an encrypted file
 * opened directly, by filling the window's texts and visibility flags from the program's texts.
 */
#include "frontend/display.h"

#include "frontend/naming.h"

namespace kestrane::frontend {

WindowDisplay PackageDisplay(TPackageFlags flags, const Texts& texts) {
  WindowDisplay d;
  d.OpenAfterVisible = (flags & ShowOpenAfter) != 0;
  d.OpenAfterChecked = (flags & OpenAfterChecked) != 0;
  // A clear FileMode bit means e-mail mode, which shows the sender and uses the e-mail title,
  // caption and prompt.
  d.FromVisible = (flags & kestrane::FileMode) == 0;
  d.DownloadVisible = (flags & HideDownload) == 0;
  const std::string format = texts.Get(IDS_PROMPT_FORMAT);
  if (d.FromVisible) {
    d.Title = texts.Get(IDS_TITLE_EMAIL);
    d.NameCaption = texts.Get(IDS_SUBJECT);
    d.Prompt = FormatText(format, {texts.Get(IDS_EMAIL)});
  } else {
    d.Title = texts.Get(IDS_TITLE_FILE);
    d.NameCaption = texts.Get(IDS_FILE);
    // The prompt takes the file caption in lower case, so a caption such as "File:" reads
    // naturally inside the sentence.
    d.Prompt = FormatText(format, {LowerAsciiLetters(texts.Get(IDS_FILE))});
  }
  return d;
}

// Only the title, prompt and detail are set; every other field keeps its default.
WindowDisplay OpenedFileDisplay(std::string_view path, const Texts& texts) {
  WindowDisplay d;
  d.Title = texts.Get(IDS_TITLE_FILE);
  d.Prompt = FormatText(texts.Get(IDS_PROMPT_FORMAT), {LowerAsciiLetters(texts.Get(IDS_FILE))});
  d.PromptDetail = FileNamePart(path);
  return d;
}

}  // namespace kestrane::frontend
