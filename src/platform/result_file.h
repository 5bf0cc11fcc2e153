#pragma once
// The result file (engine/result_file.h) of the tool and the Windows program. It is written
// privately in the folder it will be named in (the destination's, or the temporary folder while
// the destination is unknown): unnamed where the system allows it, otherwise under a hidden name
// of its own kind, held by this run so that no other run takes it for a leftover. It takes its
// name only once verified and flushed, by a link or rename that never replaces a file nobody
// agreed to replace, and then the folder's record of the name is flushed too; it takes the
// permissions a new file of the user gets (or, replacing a file the user owns, those of the file
// replaced). A destination on another volume gets a copy. Publish fails, the name given, when only
// the folder's flush failed (Problem says so). What a killed or crashed run
// left is removed by the next run into that folder (and from the temporary folder), never a file
// that a live run holds or that is not of its kind.
#include <memory>
#include <string>

#include "engine/result_file.h"

namespace kestrane {

// A private result file in folder ("" for the current one), after removing what killed runs
// left there. Writing starts the data on its way to the disk as it goes, so that the flush
// before publishing costs little. Throws EResultCreateError.
std::unique_ptr<ResultFile> MakeResultFile(std::string folder);

// Results beside their destination, or held in the temporary folder.
ResultFiles& SystemResultFiles();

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
