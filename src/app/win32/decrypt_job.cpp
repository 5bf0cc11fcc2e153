#include "app/win32/decrypt_job.h"

#include <process.h>

#include <memory>
#include <optional>
#include <stdexcept>

#include "app/win32/dialogs.h"
#include "app/win32/files.h"
#include "app/win32/run_hold.h"
#include "app/win32/save_plan.h"
#include "app/win32/save_result.h"
#include "app/win32/shell.h"
#include "platform/result_file.h"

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

  // The Save dialog or the package's choice; again, after a No to replacing a file that
  // appeared, the Save dialog where it was.
  std::optional<frontend::Destination> Where(bool again) override {
    const JobInput& in = job_.input_;
    const std::wstring name = WideFromUtf8(opened_.DefaultName);
    const SavePlan plan =
        again
            ? PlanSaveElsewhere(WideFromUtf8(refused_))
            : PlanSave(opened_.Probe.Flags,
                       opened_.Probe.IsPackage ? name : WideFromUtf8(opened_.DefaultFolder) + name,
                       in.CurrentDir, in.DocumentsDir);
    frontend::Destination to;
    if (plan.ShowDialog) {
      std::optional<std::wstring> chosen;
      if (!Ask([&] { chosen = AskSaveFile(job_.window_, job_.texts_, plan); }) || !chosen)
        return std::nullopt;
      const std::wstring destination = DestinationOf(*chosen, plan);
      // The dialog asked before it let an existing file be chosen.
      to.Agreed = PathExists(destination);
      to.Path = Utf8FromWide(destination);
    } else {
      to.Path = Utf8FromWide(plan.Destination);
    }
    refused_ = to.Path;
    return to;
  }

  bool MayReplace(const frontend::Destination& to, bool appeared) override {
    bool replace = false;
    return Ask([&] {
             replace = ConfirmReplace(job_.window_, job_.texts_, WideFromUtf8(to.Path), appeared);
           }) &&
           replace;
  }

 private:
  void Move(std::int32_t value) {
    if (value != shown_) {
      shown_ = value;
      PostMessageW(job_.window_, kJobProgressMessage, static_cast<WPARAM>(value), 0);
    }
    WaitWhileHeld(value, job_.stop_);
  }

  // A question hides the bar; the next report shows it again.
  bool Ask(const std::function<void()>& question) {
    shown_ = -1;
    return job_.Ask(question);
  }

  DecryptJob& job_;
  const frontend::Opened& opened_;
  std::int32_t shown_ = -1;
  std::string refused_;  // the last place chosen, offered again after a No to replacing there
};

DecryptJob::DecryptJob(HWND window, const ResourceTexts& texts, JobInput input)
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
  Stream& input = *input_.Input;
  const std::string path = Utf8FromWide(input_.InputPath);
  try {
    const frontend::Opened opened = frontend::OpenInput(input, path, &Utf8FromAnsi, texts_);
    outcome_.Flags = opened.Probe.Flags;
    Peer peer(*this, opened);
    outcome_.Flow =
        frontend::RunDecryption(input, opened, input_.Key, peer, Files(), SystemResultFiles());
  } catch (...) {
    // The input could not be opened again for this run.
    outcome_.Flow.Ending = frontend::EndingOfException(std::current_exception(), path);
  }
  if (outcome_.Flow.Published()) {
    outcome_.Destination = WideFromUtf8(outcome_.Flow.Where.Path);
    // Under its final name: a rename carries streams along on NTFS, not everywhere.
    WriteZoneMarker(outcome_.Destination, input_.ZoneMarker);
  }
  SecureWipe(input_.Key.Key.data(), input_.Key.Key.size());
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
