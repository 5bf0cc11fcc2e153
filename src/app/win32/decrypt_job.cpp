#include "app/win32/decrypt_job.h"

#include <process.h>

#include <memory>
#include <optional>
#include <stdexcept>

#include "app/win32/dialogs.h"
#include "app/win32/files.h"
#include "app/win32/paths.h"
#include "app/win32/pending_file.h"
#include "app/win32/save_plan.h"
#include "app/win32/shell.h"
#include "app/win32/win32_text.h"
#include "frontend/naming.h"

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
  Peer(DecryptJob& job, const frontend::InputProbe& probe) : job_(job), probe_(probe) {}

  void EngineProgress(std::int32_t value) override { Move(value); }
  void InflateProgress(std::int32_t value) override { Move(value); }
  bool StopRequested() override { return job_.stop_; }
  void DecryptionError(DecryptOutcome outcome, std::int32_t engineCode) override {
    // Writing the result failed: that is about where it goes, not about the package.
    if (const DWORD failure = beside_ != nullptr ? beside_->WriteFailure() : 0) {
      job_.Ask(
          [&] { SaveFailedBox(job_.window_, job_.texts_, job_.outcome_.Destination, failure); });
      return;
    }
    job_.Ask([&] { DecryptionErrorBox(job_.texts_, outcome, engineCode); });
  }

  std::unique_ptr<frontend::PendingResult> HoldResult() override {
    auto result = std::make_unique<TemporaryResult>(
        Files(), job_.input_.ZoneMarker, [this](std::uint64_t done, std::uint64_t total) {
          // The copy after the Save dialog: the bar starts again.
          if (done == 0) shown_ = -1;
          Move(total == 0 ? 100 : static_cast<std::int32_t>(done * 100 / total));
          return !job_.stop_;
        });
    Restart();
    return result;
  }

  std::unique_ptr<frontend::PendingResult> ChooseDestination(
      frontend::PendingResult* held) override {
    if (!Choose()) return nullptr;
    if (held != nullptr) {
      auto& file = static_cast<TemporaryResult&>(*held);
      file.SetDestination(job_.outcome_.Destination);
      return std::make_unique<HeldResult>(file);
    }
    auto result = std::make_unique<BesideResult>(job_.outcome_.Destination, job_.input_.ZoneMarker);
    beside_ = result.get();
    Restart();
    return result;
  }

 private:
  void Move(std::int32_t value) {
    if (value == shown_) return;
    shown_ = value;
    PostMessageW(job_.window_, kJobProgressMessage, static_cast<WPARAM>(value), 0);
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
    const std::wstring name = WideFromUtf8(frontend::ResultFileName(
        probe_.IsPackage, Utf8FromWide(WideFromAnsi(probe_.Header.SaveName)),
        Utf8FromWide(in.InputPath), Utf8FromWide(texts.Get(IDS_FALLBACK_SAVE_NAME))));
    const SavePlan plan =
        PlanSave(probe_.Flags, probe_.IsPackage ? name : DirectoryPart(in.InputPath) + name,
                 in.CurrentDir, in.DocumentsDir);
    JobOutcome& out = job_.outcome_;
    if (plan.ShowDialog) {
      std::optional<std::wstring> chosen;
      if (!job_.Ask([&] { chosen = AskSaveFile(job_.window_, texts, plan); }) || !chosen)
        return false;
      out.Destination = DestinationOf(*chosen, in.DocumentsDir);
    } else {
      out.Destination = plan.Destination;
    }
    if (!AsksBeforeReplacing(plan.ShowDialog, PathExists(out.Destination))) return true;
    bool replace = false;
    return job_.Ask([&] { replace = ConfirmReplace(job_.window_, texts, out.Destination); }) &&
           replace;
  }

  DecryptJob& job_;
  const frontend::InputProbe& probe_;
  std::int32_t shown_ = -1;
  // The result being written beside its destination, while the flow holds it.
  const BesideResult* beside_ = nullptr;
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
    frontend::InputProbe probe;
    if (!input_.OpenedFile || HasPackageExtension(input_.InputPath))
      probe = frontend::ProbeInput(input);
    outcome_.Flags = probe.Flags;
    Peer peer(*this, probe);
    outcome_.Flow = frontend::RunDecryption(input, probe, input_.Key, peer, Files());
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
