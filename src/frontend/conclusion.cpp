#include "frontend/conclusion.h"

#include <string>

#include "engine/errors.h"

namespace kestrane::frontend {
namespace {

// Exit statuses of the tool, by class.
constexpr int kExitWrongPassword = 2;
constexpr int kExitBadInput = 3;
constexpr int kExitInputOutput = 4;
constexpr int kExitUnproven = 5;
constexpr int kExitStopped = 130;  // as a shell reports an interrupted command

struct Row {
  Ending What;
  EndingClass Class;
  unsigned Caption;  // 0: none
  unsigned Text;     // 0: the text comes from elsewhere (the engine's code), or there is none
  // The text instead where the facts say so: Unchecked, or a count of ignored bytes.
  unsigned Otherwise = 0;
};

constexpr unsigned kNone = 0;

constexpr Row kTable[] = {
    {Ending::Published, EndingClass::Success, kNone, kNone},
    // Ignored bytes, otherwise damaged markers.
    {Ending::PublishedDespiteDamage, EndingClass::Warning, IDS_DAMAGE_IGNORED_CAPTION,
     IDS_EXTRA_IGNORED, IDS_MARKERS_DAMAGED},
    // Nothing ignored, otherwise bytes after the compressed data.
    {Ending::PublishedUnverified, EndingClass::Warning, IDS_UNVERIFIED_CAPTION,
     IDS_UNVERIFIED_NO_DIGEST, IDS_UNVERIFIED_EXTRA},
    // Checked password, otherwise unchecked (or a digest that leaves the start uncovered).
    {Ending::PublishedUnproven, EndingClass::Warning, IDS_UNVERIFIED_CAPTION,
     IDS_UNVERIFIED_NOTHING, IDS_UNVERIFIED_NO_CHECK},
    {Ending::WrongPassword, EndingClass::WrongPassword, IDS_INCORRECT_PASSWORD_CAPTION,
     IDS_INCORRECT_PASSWORD_TEXT},
    {Ending::DigestMismatch, EndingClass::BadInput, IDS_DECRYPTION_ERROR_CAPTION,
     IDS_DIGEST_MISMATCH, IDS_DIGEST_MISMATCH_UNCHECKED},
    {Ending::Incomplete, EndingClass::BadInput, IDS_DECRYPTION_ERROR_CAPTION, IDS_INCOMPLETE},
    {Ending::DamagedData, EndingClass::BadInput, IDS_DECRYPTION_ERROR_CAPTION, IDS_DAMAGED_CODE},
    {Ending::DamagedCompression, EndingClass::BadInput, IDS_DECRYPTION_ERROR_CAPTION,
     IDS_COMPRESSION_ERROR},
    {Ending::InvalidHeader, EndingClass::BadInput, IDS_DECRYPTION_ERROR_CAPTION, IDS_INVALID_FILE},
    {Ending::NotEncrypted, EndingClass::BadInput, IDS_DECRYPTION_ERROR_CAPTION, kNone},
    {Ending::Empty, EndingClass::BadInput, IDS_DECRYPTION_ERROR_CAPTION, IDS_EMPTY_RESULT},
    {Ending::WriteFailed, EndingClass::InputOutput, IDS_DECRYPTION_ERROR_CAPTION, IDS_SAVE_FAILED},
    {Ending::DiskFull, EndingClass::InputOutput, IDS_DECRYPTION_ERROR_CAPTION, IDS_DISK_FULL},
    {Ending::TooLarge, EndingClass::BadInput, IDS_DECRYPTION_ERROR_CAPTION, IDS_TOO_LARGE},
    {Ending::Cancelled, EndingClass::Cancelled, kNone, kNone},
};

int ExitStatusOf(EndingClass c) {
  switch (c) {
    case EndingClass::Success:
    case EndingClass::Warning:
      return 0;
    case EndingClass::WrongPassword:
      return kExitWrongPassword;
    case EndingClass::BadInput:
      return kExitBadInput;
    case EndingClass::InputOutput:
      return kExitInputOutput;
    case EndingClass::Cancelled:
      return kExitStopped;
  }
  return kExitBadInput;
}

// Engine codes that tell of the temporary files, not of the input.
bool IsInputOutputCode(std::int32_t code) {
  return code == kCodeReverseFailed || code == kCodeCreateError || code == kCodeOpenError ||
         code == kCodeWriteError;
}

}  // namespace

EndingFacts EndingOf(Ending what, std::int32_t engineCode) {
  EndingFacts f;
  f.What = what;
  f.EngineCode = engineCode;
  return f;
}

EndingFacts DiskFullIn(std::string folder) {
  EndingFacts f = EndingOf(Ending::DiskFull);
  f.Folder = std::move(folder);
  return f;
}

EndingFacts WriteFailedAt(std::string destination, std::string systemText) {
  EndingFacts f = EndingOf(Ending::WriteFailed);
  f.Destination = std::move(destination);
  f.SystemText = std::move(systemText);
  return f;
}

EndingFacts TooLargeThan(std::string limit) {
  EndingFacts f = EndingOf(Ending::TooLarge);
  f.Limit = std::move(limit);
  return f;
}

Conclusion Conclude(const EndingFacts& facts, const Texts& texts, const ConcludeOptions& options) {
  const Row* row = &kTable[0];
  for (const Row& r : kTable)
    if (r.What == facts.What) row = &r;
  Conclusion c;
  c.Class = row->Class;
  if ((facts.What == Ending::DamagedData || facts.What == Ending::NotEncrypted) &&
      IsInputOutputCode(facts.EngineCode))
    c.Class = EndingClass::InputOutput;
  c.ExitStatus = facts.What == Ending::PublishedUnproven ? kExitUnproven : ExitStatusOf(c.Class);
  if (facts.What == Ending::Empty && options.QuietWhenEmpty) return c;
  if (row->Caption != kNone) c.Caption = texts.Get(row->Caption);
  switch (facts.What) {
    case Ending::PublishedDespiteDamage:
      c.Text = facts.Ignored > 0
                   ? FormatText(texts.Get(row->Text), {WideFromUtf8(std::to_string(facts.Ignored))})
                   : texts.Get(row->Otherwise);
      break;
    case Ending::PublishedUnverified:
      c.Text = texts.Get(facts.Ignored > 0 ? row->Otherwise : row->Text);
      break;
    case Ending::PublishedUnproven:
      c.Text = texts.Get(facts.DigestMatched ? IDS_UNVERIFIED_START
                         : facts.Unchecked   ? row->Otherwise
                                             : row->Text);
      break;
    case Ending::DigestMismatch:
      c.Text = texts.Get(facts.Unchecked ? row->Otherwise : row->Text);
      break;
    case Ending::DamagedData:
      // A temporary file that could not be made or written is no damage of the input.
      c.Text = IsInputOutputCode(facts.EngineCode)
                   ? WideFromUtf8(EncryptErrorText(facts.EngineCode))
                   : FormatText(texts.Get(row->Text),
                                {WideFromUtf8(EncryptErrorText(facts.EngineCode))});
      break;
    case Ending::NotEncrypted:
      c.Text = WideFromUtf8(EncryptErrorText(facts.EngineCode));
      break;
    case Ending::WriteFailed:
      c.Text = FormatText(texts.Get(row->Text),
                          {WideFromUtf8(facts.Destination), WideFromUtf8(facts.SystemText)});
      break;
    case Ending::DiskFull:
      c.Text = FormatText(texts.Get(row->Text), {WideFromUtf8(facts.Folder)});
      break;
    case Ending::TooLarge:
      c.Text = FormatText(texts.Get(row->Text), {WideFromUtf8(facts.Limit)});
      break;
    default:
      if (row->Text != kNone) c.Text = texts.Get(row->Text);
      break;
  }
  return c;
}

}  // namespace kestrane::frontend
