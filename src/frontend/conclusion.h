#pragma once
// Conclude: how every way a decryption can end is told, from one table. Each ending has its
// texts and its class; where a front end differs on purpose (the tool's exit status, the window's
// silence on an empty result), that is an option of the table, never a branch of its own. Every
// failure becomes one of these endings through one mapping (EndingOfException), whichever front
// end met it. Texts are UTF-8.
#include <cstdint>
#include <exception>
#include <string>

#include "engine/result_file.h"
#include "frontend/texts.h"

namespace kestrane::frontend {

// Each published ending follows the judgement of the evidence (package/evidence.h).
enum class Ending {
  Published,               // at its destination; its digest shows it whole
  PublishedDespiteDamage,  // so, though bytes after its end (Ignored) or its digest's markers
                           // were damaged
  PublishedUnverified,     // no digest; its compressed data's own check matched
  PublishedUnproven,       // no digest, not compressed: nothing shows it whole
  WrongPassword,           // (Unmappable: a character of it has no byte of its own)
  DigestMismatch,          // damaged or incomplete: the data do not match their digest
  Incomplete,              // damaged or incomplete: the end of the file is missing
  DamagedData,             // the engine failed otherwise (EngineCode says why)
  DamagedCompression,      // the decrypted data is a damaged or cut compressed stream
  InvalidHeader,           // a package whose header cannot be read
  NotEncrypted,            // neither a package nor an encrypted stream (EngineCode says why)
  Empty,                   // it decrypts to nothing
  Kept,                    // a file at the destination stays, so the result was not saved there
  WriteFailed,             // the result could not be written or put in place (Destination)
  FolderFailed,            // no result could be written in Folder
  DiskFull,                // the folder that is full (Folder)
  TooLarge,                // the result grew past the limit the person set (Limit)
  ReadFailed,              // the input could not be read (Input)
  InputChanged,            // the input changed while it was read (Input; SystemText says how)
  Failed,                  // anything else that stopped the run (SystemText)
  Cancelled,
};

// Whether the ending leaves the result at its destination.
constexpr bool IsPublished(Ending what) noexcept {
  return what == Ending::Published || what == Ending::PublishedDespiteDamage ||
         what == Ending::PublishedUnverified || what == Ending::PublishedUnproven;
}

// Warning: published, with something to say. The tool's exit status is the class's, but for a
// result nothing vouches for (5), which a script should not take for a proven one.
enum class EndingClass { Success, Warning, WrongPassword, BadInput, Kept, InputOutput, Cancelled };

// What fills an ending's text.
struct EndingFacts {
  Ending What = Ending::Published;
  std::int32_t EngineCode = 0;
  std::string Folder;       // DiskFull, FolderFailed: the folder
  std::string Destination;  // WriteFailed, Kept: where the result was to go
  std::string Input;        // ReadFailed, InputChanged: the input's name
  std::string SystemText;   // the system's words, or how the input changed
  std::string Limit;        // TooLarge: the limit, as the person gave it
  // PublishedUnproven, DigestMismatch: the file carries no password check, so the key may be
  // wrong too.
  bool Unchecked = false;
  // PublishedUnproven: a digest matched, but it leaves the start of the data uncovered.
  bool DigestMatched = false;
  // PublishedDespiteDamage: bytes after the end, ignored (none: the digest's markers were
  // damaged). PublishedUnverified: bytes followed the compressed data, ignored.
  std::int64_t Ignored = 0;
  bool Unmappable = false;  // WrongPassword: a character of it has no byte in the code page
};

// The facts of each ending, with what fills its text.
EndingFacts EndingOf(Ending what, std::int32_t engineCode = 0);
EndingFacts DiskFullIn(std::string folder);
EndingFacts WriteFailedAt(std::string destination, std::string systemText);
EndingFacts FolderFailedIn(std::string folder, std::string systemText);
EndingFacts KeptAt(std::string destination);
EndingFacts TooLargeThan(std::string limit);
EndingFacts InputChangedOf(std::string input, std::string change);

// A result that could not be made, written or published, in the words that name it: the folder
// when it is full, else its destination where one was chosen (destination not empty), else the
// folder it was to be written in.
EndingFacts EndingOfProblem(const ResultProblem& problem, std::string_view destination);

// A failure that stopped a run before anything of the result was known, as its ending: a stop
// asked for, the input that could not be read (input names it), a result that could not be made
// in its folder, a lack of memory, anything else in the system's words.
EndingFacts EndingOfException(const std::exception_ptr& failure, std::string input);

// Where front ends differ on purpose.
struct ConcludeOptions {
  // The Windows program says nothing when a file decrypts to nothing (its pipeline's rule).
  bool QuietWhenEmpty = false;
};

struct Conclusion {
  EndingClass Class = EndingClass::Success;
  std::string Caption;  // empty where the ending has none
  std::string Text;     // empty: nothing to tell
  // The tool's: 0 done, 1 a file kept, 2 wrong password, 3 bad input, 4 I/O, 5 written but
  // unproven, 130 stopped.
  int ExitStatus = 0;
};

Conclusion Conclude(const EndingFacts& facts, const Texts& texts,
                    const ConcludeOptions& options = {});

}  // namespace kestrane::frontend
