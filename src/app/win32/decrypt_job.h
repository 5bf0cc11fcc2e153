#pragma once
// One run of the Decrypt command on a thread of its own: open the input (frontend::OpenInput),
// check the password, choose the destination, decrypt, verify, publish (frontend::RunDecryption).
// The window keeps its controls; the job posts its progress and its end to the window, and has the
// window's thread ask the person (dialogs and boxes) through a sent message, waiting for the
// answer.
#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/win32/scoped.h"
#include "app/win32/win32_text.h"
#include "frontend/decrypt_flow.h"
#include "frontend/password.h"
#include "package/container.h"

namespace kestrane::win32 {

// Posted: the bar moved to wParam (0 when decrypting starts).
inline constexpr UINT kJobProgressMessage = WM_APP + 1;
// Sent: lParam is a question for the window's thread (DecryptJob::Answer).
inline constexpr UINT kJobQuestionMessage = WM_APP + 2;
// Posted once the job has ended: the window takes its outcome (DecryptJob::Finish).
inline constexpr UINT kJobDoneMessage = WM_APP + 3;

// What a run starts from, taken on the window's thread.
struct JobInput {
  // The file held open since start-up: renamed or replaced meanwhile, it is still the one shown.
  Stream* Input = nullptr;
  // Its name at start-up, for the result's name, and its downloaded-file marker.
  std::wstring InputPath;
  std::vector<char> ZoneMarker;
  frontend::TypedKey Key;
  std::wstring CurrentDir;
  std::wstring DocumentsDir;  // empty when the system has none to give
};

struct JobOutcome {
  frontend::FlowResult Flow;           // every ending, a failure of any kind included
  std::optional<TPackageFlags> Flags;  // a package's, once opened
  std::wstring Destination;            // where it went, once published
};

class DecryptJob {
 public:
  // Starts the thread; questions and messages go to window. Throws when no thread can be made.
  DecryptJob(HWND window, const ResourceTexts& texts, JobInput input);
  // Stops the run and waits for it.
  ~DecryptJob();
  DecryptJob(const DecryptJob&) = delete;
  DecryptJob& operator=(const DecryptJob&) = delete;

  // Cancel, Escape, the close box: the pipeline stops at its next progress report, and nothing
  // more is asked.
  void RequestStop() noexcept;
  // On kJobDoneMessage: waits for the thread and hands over the outcome.
  JobOutcome Finish();
  // The window's thread answers kJobQuestionMessage with this.
  static void Answer(LPARAM question);

 private:
  class Peer;

  // Runs question on the window's thread and waits for it; false (nothing asked) once a stop
  // is requested.
  bool Ask(const std::function<void()>& question);
  static unsigned __stdcall ThreadMain(void* job);
  void Run();
  void Wait();

  HWND window_;
  const ResourceTexts& texts_;
  JobInput input_;
  JobOutcome outcome_;
  std::atomic<bool> stop_ = false;
  UniqueHandle thread_;
};

}  // namespace kestrane::win32
