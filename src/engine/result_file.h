#pragma once
// A decrypted result on its way to its destination, private to the run until published, and
// where a run makes one. Declared here so that the platform can implement it; the decryption
// flow (frontend/decrypt_flow.h) runs its whole life: it makes it, writes it, flushes it and
// publishes it, and asks the person only what the flow cannot decide.
//
// Implemented by the platform's result file (platform/result_file.h: the tool, the window), by
// the page's result (app/web/page_result.h) and in memory by the tests.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/errors.h"
#include "engine/stream.h"

namespace kestrane {

enum class PublishStatus {
  Published,
  Exists,   // a file is at the destination, and replacing it was not agreed
  Failed,   // ResultFile::Problem says why; the destination is as it was, unless only the
            // flush of its folder failed after the name was given (Problem says that too)
  Stopped,  // the copy to another volume was stopped through its progress
};

// Why a result could not be made, written or published, in the system's words.
struct ResultProblem {
  bool DiskFull = false;
  std::string Folder;      // where the result was being written
  std::string SystemText;  // the system's words for the failure
};

// A result that could not be made in its folder.
class EResultCreateError : public EFCreateError {
 public:
  explicit EResultCreateError(ResultProblem problem)
      : EFCreateError("Cannot create a file in " + problem.Folder + ": " + problem.SystemText),
        Problem(std::move(problem)) {}
  ResultProblem Problem;
};

// Asked between blocks of a copy to another volume: (bytes done, bytes in all); false stops it.
using CopyProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

class ResultFile {
 public:
  virtual ~ResultFile() = default;
  // Where the decrypted bytes go. A failed write is remembered (Problem) and thrown.
  virtual Stream& Output() = 0;
  // Everything written kept where it lasts (the disk), before the result takes a name: a crash
  // must not leave a short result under it. A failure is remembered and thrown (EWriteError).
  virtual void Flush() = 0;
  // The flushed result under destination. With replace false, a file at destination stays and
  // the answer is Exists. Published ends the private file; any other answer keeps it, so that
  // the caller may ask and try again, also elsewhere. A result destroyed unpublished removes
  // what it wrote and leaves any file that was at the destination as it was.
  virtual PublishStatus Publish(const std::string& destination, bool replace,
                                const CopyProgress& progress) = 0;
  // The last failure of Output, Flush or Publish; none while everything went well.
  virtual const std::optional<ResultProblem>& Problem() const noexcept = 0;
};

// Where a run makes its results, and what it finds at a destination. Paths are UTF-8.
class ResultFiles {
 public:
  virtual ~ResultFiles() = default;
  // A private result beside destination, so that publishing it is a rename. Throws
  // EResultCreateError.
  virtual std::unique_ptr<ResultFile> Beside(const std::string& destination) = 0;
  // A private result while its destination is unknown (the temporary folder, the page's
  // storage). Throws EResultCreateError.
  virtual std::unique_ptr<ResultFile> Held() = 0;
  // True when something is at path (a link counts as itself, wherever it leads).
  virtual bool Exists(const std::string& path) = 0;
};

}  // namespace kestrane
