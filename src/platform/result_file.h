#pragma once
// A decrypted result on its way to its name, for the tool and the Windows program alike. It is
// written privately in the folder it will be named in (the destination's, or the temporary folder
// while the destination is unknown): unnamed where the system allows it, otherwise under a
// hidden name of its own kind, held by this run so that no other run takes it for a leftover.
// It takes its name only once verified, with its data on the disk first, by a link or rename
// that never replaces a file nobody agreed to replace. What a killed or crashed run left is
// removed by the next run into that folder (and from the temporary folder), never a file that a
// live run holds or that is not of its kind.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/stream.h"

namespace kestrane {

enum class PublishStatus {
  Published,
  Exists,   // a file appeared at the destination meanwhile, and replacing was not agreed
  Failed,   // ResultFile::Problem says why; the destination is as it was, unless only the
            // flush of its folder failed after the name was given (Problem says that too)
  Stopped,  // the copy to another volume was stopped through its progress
};

// Why writing or publishing a result failed, in the system's words.
struct ResultProblem {
  bool DiskFull = false;
  std::string Folder;      // where the result was being written, as a message names it
  std::string SystemText;  // the system's words for the failure
};

// Asked between blocks of a copy to another volume: (bytes done, bytes in all); false stops it.
using CopyProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

class ResultFile {
 public:
  // A private file in folder ("" for the current one; TempFolder() while the destination is
  // unknown), after removing what killed runs left there. Throws EFCreateError.
  explicit ResultFile(std::string folder);
  ~ResultFile();
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;

  // Writing starts the data on its way to the disk as it goes, so that the flush before
  // publishing costs little. A failed write is remembered (Problem) and thrown (EWriteError).
  Stream& Output();
  // The result under destination: its data on the disk, then its name, then the folder's
  // record of the name, taking the permissions a new file of the user gets (or, replacing a file
  // the user owns, those of the file replaced). With replace false, a
  // file at destination stays and the answer is Exists. A destination on another volume gets a
  // copy (progress may stop it). Published removes the private file; any other
  // answer keeps it, so that the caller may ask and try again.
  PublishStatus Publish(const std::string& destination, bool replace,
                        const CopyProgress& progress = {});
  // The last failure of Output or Publish; none while everything went well.
  const std::optional<ResultProblem>& Problem() const noexcept;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The session is ending: every private file this process holds goes when its handle closes,
// whether the run still gets to close it or the system ends the process first. What a stopped run
// would have published is gone too. Safe from any thread.
#ifdef _WIN32
void AbandonResults() noexcept;
#endif

// What a killed run left in folder: files of ResultFile's kind that no live run holds and that
// the user owns. The next ResultFile there calls it too.
void RemoveStaleResults(const std::string& folder);

}  // namespace kestrane
