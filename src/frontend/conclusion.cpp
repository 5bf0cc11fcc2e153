/*
 * Turns how a decryption ended into a class, exit status, caption and text. The builders and
 * EndingOfException or EndingOfProblem fill EndingFacts; Conclude finds the ending's row in
 * kTable, may reclass it, sets the exit status, and fills the text from the row's ids and the
 * facts. Rows give text ids; the facts choose between a row's two texts or supply the words
 * formatted into it.
 */
#include "frontend/conclusion.h"

#include <new>
#include <string>

#include "engine/errors.h"
#include "package/pipeline.h"

namespace kestrane::frontend {
namespace {

// Exit statuses of the tool, by class.
constexpr int kExitKept = 1;
constexpr int kExitWrongPassword = 2;
constexpr int kExitBadInput = 3;
constexpr int kExitInputOutput = 4;
// Only Conclude uses this, for PublishedUnproven; no class maps to it, so ExitStatusOf never
// returns it.
constexpr int kExitUnproven = 5;
constexpr int kExitStopped = 130;  // as a shell reports an interrupted command

// One ending's class and text ids; Otherwise is read only by the cases in Conclude that choose
// between two texts.
struct Row {
  Ending What;
  EndingClass Class;
  unsigned Caption;  // 0: none
  unsigned Text;     // 0: the text comes from elsewhere (the engine's code), or there is none
  // The text instead where the facts say so: Unchecked, or a count of ignored bytes.
  unsigned Otherwise = 0;
};

constexpr unsigned kNone = 0;

// Conclude finds a row by scanning What, so row order is free; an ending with no row falls back to
// the first, Published with no texts, and of duplicates the last wins.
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
    {Ending::Kept, EndingClass::Kept, kNone, IDS_KEPT},
    {Ending::WriteFailed, EndingClass::InputOutput, IDS_DECRYPTION_ERROR_CAPTION, IDS_SAVE_FAILED},
    {Ending::FolderFailed, EndingClass::InputOutput, IDS_DECRYPTION_ERROR_CAPTION,
     IDS_FOLDER_FAILED},
    {Ending::DiskFull, EndingClass::InputOutput, IDS_DECRYPTION_ERROR_CAPTION, IDS_DISK_FULL},
    {Ending::TooLarge, EndingClass::BadInput, IDS_DECRYPTION_ERROR_CAPTION, IDS_TOO_LARGE},
    {Ending::ReadFailed, EndingClass::InputOutput, IDS_DECRYPTION_ERROR_CAPTION, IDS_READ_FAILED},
    {Ending::InputChanged, EndingClass::InputOutput, IDS_DECRYPTION_ERROR_CAPTION,
     IDS_INPUT_CHANGED},
    {Ending::Failed, EndingClass::InputOutput, IDS_DECRYPTION_ERROR_CAPTION, IDS_FAILED},
    {Ending::Cancelled, EndingClass::Cancelled, kNone, kNone},
};

int ExitStatusOf(EndingClass c) {
  switch (c) {
    case EndingClass::Success:
    case EndingClass::Warning:
      return 0;
    case EndingClass::Kept:
      return kExitKept;
    case EndingClass::WrongPassword:
      return kExitWrongPassword;
    case EndingClass::BadInput:
      return kExitBadInput;
    case EndingClass::InputOutput:
      return kExitInputOutput;
    case EndingClass::Cancelled:
      return kExitStopped;
  }
  // Reached only by a value outside the enumerators, which then counts as bad input.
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

EndingFacts FolderFailedIn(std::string folder, std::string systemText) {
  EndingFacts f = EndingOf(Ending::FolderFailed);
  f.Folder = std::move(folder);
  f.SystemText = std::move(systemText);
  return f;
}

EndingFacts KeptAt(std::string destination) {
  EndingFacts f = EndingOf(Ending::Kept);
  f.Destination = std::move(destination);
  return f;
}

EndingFacts TooLargeThan(std::string limit) {
  EndingFacts f = EndingOf(Ending::TooLarge);
  f.Limit = std::move(limit);
  return f;
}

EndingFacts InputChangedOf(std::string input, std::string change) {
  EndingFacts f = EndingOf(Ending::InputChanged);
  f.Input = std::move(input);
  // The change goes in SystemText, formatted as the second argument of the InputChanged text.
  f.SystemText = std::move(change);
  return f;
}

EndingFacts EndingOfProblem(const ResultProblem& problem, std::string_view destination) {
  // The current folder has no name of its own.
  std::string folder = problem.Folder.empty() ? "." : problem.Folder;
  // A full disk wins even when a destination is known; an empty Folder is named "." here.
  if (problem.DiskFull) return DiskFullIn(std::move(folder));
  if (!destination.empty()) return WriteFailedAt(std::string(destination), problem.SystemText);
  return FolderFailedIn(std::move(folder), problem.SystemText);
}

EndingFacts EndingOfException(const std::exception_ptr& failure, std::string input) {
  const auto failed = [](std::string text) {
    EndingFacts f = EndingOf(Ending::Failed);
    f.SystemText = std::move(text);
    return f;
  };
  try {
    // Handlers are tried top to bottom, so a specific type must stay above std::exception and
    // catch (...) to keep its own ending.
    std::rethrow_exception(failure);
  } catch (const EDecryptCancelled&) {
    return EndingOf(Ending::Cancelled);
  } catch (const EResultCreateError& e) {
    // The empty destination makes this DiskFull or FolderFailed, never WriteFailed.
    return EndingOfProblem(e.Problem, {});
  } catch (const EReadError& e) {
    EndingFacts f = EndingOf(Ending::ReadFailed);
    f.Input = std::move(input);
    f.SystemText = e.what();
    return f;
  } catch (const EFOpenError& e) {
    EndingFacts f = EndingOf(Ending::ReadFailed);
    f.Input = std::move(input);
    f.SystemText = e.what();
    return f;
  } catch (const std::bad_alloc&) {
    return failed("there is not enough memory");
  } catch (const std::exception& e) {
    return failed(e.what());
  } catch (...) {
    return failed("an unknown failure");
  }
}

Conclusion Conclude(const EndingFacts& facts, const Texts& texts, const ConcludeOptions& options) {
  const Row* row = &kTable[0];
  for (const Row& r : kTable)
    if (r.What == facts.What) row = &r;
  Conclusion c;
  c.Class = row->Class;
  // Example: DamagedData with kCodeWriteError becomes InputOutput, so the tool exits 4 instead of
  // 3, and the text below is the engine's text alone.
  if ((facts.What == Ending::DamagedData || facts.What == Ending::NotEncrypted) &&
      IsInputOutputCode(facts.EngineCode))
    c.Class = EndingClass::InputOutput;
  // PublishedUnproven keeps its Warning class but exits 5, not 0.
  c.ExitStatus = facts.What == Ending::PublishedUnproven ? kExitUnproven : ExitStatusOf(c.Class);
  // The class and exit status are already set, so a quiet empty result still reports bad input
  // (3), only without caption or text.
  if (facts.What == Ending::Empty && options.QuietWhenEmpty) return c;
  if (row->Caption != kNone) c.Caption = texts.Get(row->Caption);
  switch (facts.What) {
    // Ignored 12 formats "12" into the ignored-bytes text; zero means the markers were damaged.
    case Ending::PublishedDespiteDamage:
      c.Text = facts.Ignored > 0 ? FormatText(texts.Get(row->Text), {std::to_string(facts.Ignored)})
                                 : texts.Get(row->Otherwise);
      break;
    // Bytes after the compressed data select the Otherwise text.
    case Ending::PublishedUnverified:
      c.Text = texts.Get(facts.Ignored > 0 ? row->Otherwise : row->Text);
      break;
    case Ending::PublishedUnproven:
      // DigestMatched is tested before Unchecked, and its text is not in the table.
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
                   ? EncryptErrorText(facts.EngineCode)
                   : FormatText(texts.Get(row->Text), {EncryptErrorText(facts.EngineCode)});
      break;
    // The row has no text id; the engine code's text stands alone.
    case Ending::NotEncrypted:
      c.Text = EncryptErrorText(facts.EngineCode);
      break;
    case Ending::WrongPassword:
      c.Text = texts.Get(row->Text);
      // The unmappable-character note goes on a line of its own after the wrong-password text.
      if (facts.Unmappable) c.Text += "\r\n" + texts.Get(IDS_UNMAPPABLE_PASSWORD);
      break;
    case Ending::WriteFailed:
      c.Text = FormatText(texts.Get(row->Text), {facts.Destination, facts.SystemText});
      break;
    case Ending::Kept:
      c.Text = FormatText(texts.Get(row->Text), {facts.Destination});
      break;
    case Ending::FolderFailed:
      c.Text = FormatText(texts.Get(row->Text), {facts.Folder, facts.SystemText});
      break;
    case Ending::DiskFull:
      c.Text = FormatText(texts.Get(row->Text), {facts.Folder});
      break;
    case Ending::TooLarge:
      c.Text = FormatText(texts.Get(row->Text), {facts.Limit});
      break;
    case Ending::ReadFailed:
    case Ending::InputChanged:
      // Both texts take the input's name, then the system's words or the change.
      c.Text = FormatText(texts.Get(row->Text), {facts.Input, facts.SystemText});
      break;
    case Ending::Failed:
      c.Text = FormatText(texts.Get(row->Text), {facts.SystemText});
      break;
    default:
      // Published and Cancelled have no text id and stay empty; the rest get their row's plain
      // text.
      if (row->Text != kNone) c.Text = texts.Get(row->Text);
      break;
  }
  return c;
}

}  // namespace kestrane::frontend
