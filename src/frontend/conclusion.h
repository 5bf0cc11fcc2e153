#pragma once
// Conclude: how every way a decryption can end is told, from one table. Each ending has its
// texts and its class; where a front end differs on purpose (the tool's exit status, the window's
// silence on an empty result), that is an option of the table, never a branch of its own.
#include <cstdint>
#include <string>

#include "frontend/texts.h"

namespace kestrane::frontend {

// Each published ending follows the judgement of the evidence (package/evidence.h).
enum class Ending {
  Published,               // at its destination; its digest shows it whole
  PublishedDespiteDamage,  // so, though bytes after its end (Ignored) or its digest's markers
                           // were damaged
  PublishedUnverified,     // no digest; its compressed data's own check matched
  PublishedUnproven,       // no digest, not compressed: nothing shows it whole
  WrongPassword,
  DigestMismatch,      // damaged or incomplete: the data do not match their digest
  Incomplete,          // damaged or incomplete: the end of the file is missing
  DamagedData,         // the engine failed otherwise (EngineCode says why)
  DamagedCompression,  // the decrypted data is a damaged or cut compressed stream
  InvalidHeader,       // a package whose header cannot be read
  NotEncrypted,        // neither a package nor an encrypted stream (EngineCode says why)
  Empty,               // it decrypts to nothing
  WriteFailed,         // the result could not be written or put in place (SystemText)
  DiskFull,            // the folder that is full (Folder)
  TooLarge,            // the result grew past the limit the person set (Limit)
  Cancelled,
};

// Warning: published, with something to say. The tool's exit status is the class's, but for a
// result nothing vouches for (5), which a script should not take for a proven one.
// Whether the ending leaves the result at its destination.
constexpr bool IsPublished(Ending what) noexcept {
  return what == Ending::Published || what == Ending::PublishedDespiteDamage ||
         what == Ending::PublishedUnverified || what == Ending::PublishedUnproven;
}

enum class EndingClass { Success, Warning, WrongPassword, BadInput, InputOutput, Cancelled };

// What fills an ending's text.
struct EndingFacts {
  Ending What = Ending::Published;
  std::int32_t EngineCode = 0;
  std::string Folder;       // DiskFull: the folder that is full
  std::string Destination;  // WriteFailed: where the result was to go
  std::string SystemText;   // WriteFailed: the system's words
  std::string Limit;        // TooLarge: the limit, as the person gave it
  // PublishedUnproven, DigestMismatch: the file carries no password check, so the key may be
  // wrong too.
  bool Unchecked = false;
  // PublishedUnproven: a digest matched, but it leaves the start of the data uncovered.
  bool DigestMatched = false;
  // PublishedDespiteDamage: bytes after the end, ignored (none: the digest's markers were
  // damaged). PublishedUnverified: bytes followed the compressed data, ignored.
  std::int64_t Ignored = 0;
};

// The facts of each ending, with what fills its text.
EndingFacts EndingOf(Ending what, std::int32_t engineCode = 0);
EndingFacts DiskFullIn(std::string folder);
EndingFacts WriteFailedAt(std::string destination, std::string systemText);
EndingFacts TooLargeThan(std::string limit);

// Where front ends differ on purpose.
struct ConcludeOptions {
  // The Windows program says nothing when a file decrypts to nothing (its pipeline's rule).
  bool QuietWhenEmpty = false;
};

struct Conclusion {
  EndingClass Class = EndingClass::Success;
  std::wstring Caption;  // empty where the ending has none
  std::wstring Text;     // empty: nothing to tell
  int ExitStatus = 0;    // the tool's: 0 done, 2 wrong password, 3 bad input, 4 I/O, 5 written but
                         // unproven, 130 stopped
};

Conclusion Conclude(const EndingFacts& facts, const Texts& texts,
                    const ConcludeOptions& options = {});

}  // namespace kestrane::frontend
