#include "app/win32/decrypt_job.h"

#include <process.h>

#include <memory>
#include <optional>
#include <stdexcept>

#include "app/win32/dialogs.h"
#include "app/win32/files.h"
#include "app/win32/paths.h"
#include "app/win32/pending_file.h"
#include "app/win32/run_hold.h"
#include "app/win32/save_plan.h"
#include "app/win32/shell.h"
#include "app/win32/win32_text.h"
#include "engine/errors.h"
#include "platform/file_system.h"

namespace kestrane::win32 {
namespace {

struct Question {
  const std::function<void()>* Call;
  const std::atomic<bool>* Stop;
};

}  // namespace

// The person's side of the flow, seen from the job's thread: the bar through posted messages,
// every question through the window's thread.
class DecryptJob::Peer : public frontend::DecryptionPeer {
 public:
  Peer(DecryptJob& job, const frontend::Opened& opened) : job_(job), opened_(opened) {}

  void EngineProgress(std::int32_t value) override { Move(value); }
  void InflateProgress(std::int32_t value) override { Move(value); }
  bool StopRequested() override { return job_.stop_; }

  std::unique_ptr<frontend::PendingResult> ChooseDestination() override {
    if (!Choose()) return nullptr;
    // Beside its destination: on that volume the result needs its size once.
    auto result = Make(Utf8FromWide(DirectoryPart(job_.outcome_.Destination)));
    result->SetDestination(job_.outcome_.Destination, replace_);
    Restart();
    return result;
  }

  std::unique_ptr<frontend::PendingResult> HoldResult() override {
    auto result = Make(TempFolder());
    held_ = result.get();
    Restart();
    return result;
  }

  bool PlaceHeldResult() override {
    if (!Choose()) return false;
    held_->SetDestination(job_.outcome_.Destination, replace_);
    return true;
  }

  // No private file could be made: told as a failure to save there.
  const std::optional<frontend::EndingFacts>& CreateFailure() const noexcept {
    return createFailure_;
  }

 private:
  std::unique_ptr<WindowResult> Make(const std::string& folder) {
    try {
      return std::make_unique<WindowResult>(
          folder, job_.input_.ZoneMarker,
          [this](std::uint64_t done, std::uint64_t total) {
            // The copy to another volume after the Save dialog: the bar starts again.
            if (done == 0) shown_ = -1;
            Move(total == 0 ? 100 : static_cast<std::int32_t>(done * 100 / total));
            return !job_.stop_;
          },
          [this](const std::wstring& destination) {
            bool replace = false;
            return job_.Ask([&] {
              replace = ConfirmReplace(job_.window_, job_.texts_, destination);
            }) && replace;
          });
    } catch (const EFCreateError& e) {
      const std::wstring& destination = job_.outcome_.Destination;
      createFailure_ = frontend::WriteFailedAt(
          destination.empty() ? folder : Utf8FromWide(destination), e.what());
      throw;
    }
  }

  void Move(std::int32_t value) {
    if (value != shown_) {
      shown_ = value;
      PostMessageW(job_.window_, kJobProgressMessage, static_cast<WPARAM>(value), 0);
    }
    WaitWhileHeld(value, job_.stop_);
  }

  // Decrypting starts: the bar from nothing.
  void Restart() {
    shown_ = -1;
    Move(0);
  }

  // The Save dialog or the package's choice, then whether to replace a file already there.
  bool Choose() {
    const JobInput& in = job_.input_;
    const frontend::Texts& texts = job_.texts_;
    const std::wstring name = WideFromUtf8(opened_.DefaultName);
    const SavePlan plan =
        PlanSave(opened_.Probe.Flags,
                 opened_.Probe.IsPackage ? name : WideFromUtf8(opened_.DefaultFolder) + name,
                 in.CurrentDir, in.DocumentsDir);
    JobOutcome& out = job_.outcome_;
    replace_ = false;
    if (plan.ShowDialog) {
      std::optional<std::wstring> chosen;
      if (!job_.Ask([&] { chosen = AskSaveFile(job_.window_, texts, plan); }) || !chosen)
        return false;
      out.Destination = DestinationOf(*chosen, in.DocumentsDir);
      // The dialog asked before it let an existing file be chosen.
      replace_ = PathExists(out.Destination);
      return true;
    }
    out.Destination = plan.Destination;
    if (!AsksBeforeReplacing(plan.ShowDialog, PathExists(out.Destination))) return true;
    return job_.Ask([&] { replace_ = ConfirmReplace(job_.window_, texts, out.Destination); }) &&
           replace_;
  }

  DecryptJob& job_;
  const frontend::Opened& opened_;
  std::int32_t shown_ = -1;
  bool replace_ = false;
  // The result decrypted before its destination was asked for; the flow owns it.
  WindowResult* held_ = nullptr;
  std::optional<frontend::EndingFacts> createFailure_;
};

DecryptJob::DecryptJob(HWND window, const frontend::Texts& texts, JobInput input)
    : window_(window), texts_(texts), input_(std::move(input)) {
  thread_ = UniqueHandle(
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ThreadMain, this, 0, nullptr)));
  if (!thread_.Valid()) throw std::runtime_error("no thread could be started for the decryption");
}

DecryptJob::~DecryptJob() {
  RequestStop();
  Wait();
}

void DecryptJob::RequestStop() noexcept {
  stop_ = true;
  WakeHeldRuns();
}

JobOutcome DecryptJob::Finish() {
  Wait();
  return std::move(outcome_);
}

void DecryptJob::Answer(LPARAM question) {
  const auto* q = reinterpret_cast<const Question*>(question);
  // A question still on its way when the run was stopped is not shown.
  if (!*q->Stop) (*q->Call)();
}

bool DecryptJob::Ask(const std::function<void()>& question) {
  if (stop_) return false;
  const Question q{&question, &stop_};
  SendMessageW(window_, kJobQuestionMessage, 0, reinterpret_cast<LPARAM>(&q));
  return !stop_;
}

unsigned __stdcall DecryptJob::ThreadMain(void* job) {
  static_cast<DecryptJob*>(job)->Run();
  return 0;
}

void DecryptJob::Run() {
  try {
    Stream& input = *input_.Input;
    const frontend::Opened opened =
        frontend::OpenInput(input, Utf8FromWide(input_.InputPath), &Utf8FromAnsi, texts_);
    outcome_.Flags = opened.Probe.Flags;
    Peer peer(*this, opened);
    try {
      outcome_.Flow = frontend::RunDecryption(input, opened, input_.Key, peer, Files());
    } catch (const EFCreateError&) {
      if (!peer.CreateFailure()) throw;
      outcome_.Flow.Ending = *peer.CreateFailure();
    }
  } catch (...) {
    outcome_.Failure = std::current_exception();
  }
  SecureWipe(input_.Key.data(), input_.Key.size());
  PostMessageW(window_, kJobDoneMessage, 0, 0);
}

// The thread may be asking the window a question: messages sent to this thread are served
// meanwhile (and, once stopped, answered without asking).
void DecryptJob::Wait() {
  if (!thread_.Valid()) return;
  HANDLE thread = thread_.Get();
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) ==
         WAIT_OBJECT_0 + 1) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  thread_.Reset();
}

}  // namespace kestrane::win32
