/*
 * Stands in for the decrypt flow's file system and its user in the front-end tests. MemoryResults
 * hands out Result objects from Beside or Held. Each Result buffers writes in a MemoryStream and,
 * on Publish, copies them into the shared files map under the target path. Peer answers Where and
 * MayReplace from its places and replies lists, taking one entry per question. When Peer is built
 * on the results' steps vector, both log into one ordered list that a test can compare. Results
 * hold their MemoryResults by reference and Peer holds its vector by reference, so both owners
 * must outlive them.
 */
#pragma once
// The flow's peer and result files in memory, for the tests of the shared layer: each question
// answered from a list and each step recorded in order.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/memory_stream.h"
#include "engine/result_file.h"
#include "frontend/decrypt_flow.h"
#include "frontend/naming.h"

namespace kestrane::frontend {

// A folder in memory that the flow publishes into, recording each step in order.
class MemoryResults : public ResultFiles {
 public:
  class Result : public ResultFile {
   public:
    Result(MemoryResults& owner, std::string folder) : owner_(owner), folder_(std::move(folder)) {}
    Stream& Output() override {
      // Failure comes on the first access to the stream, not on each write. With writeFails set,
      // the problem is recorded with the owner's full flag and an EWriteError is thrown before any
      // bytes land.
      if (owner_.writeFails) Fail(owner_.full, "No space left on device");
      return out_;
    }
    void Flush() override {}
    PublishStatus Publish(const std::string& to, bool replace, const CopyProgress&) override {
      owner_.steps.push_back("publish " + to);
      // What was to appear meanwhile is there now.
      owner_.files.merge(owner_.appearing);
      // Failure is checked after the merge, so appeared files are present even when publishing
      // fails.
      if (owner_.publishFails) {
        problem_ = ResultProblem{false, folder_, "Access is denied."};
        return PublishStatus::Failed;
      }
      // Exists leaves the existing bytes alone. With replace true, they are overwritten by the
      // whole buffer.
      if (owner_.files.count(to) && !replace) return PublishStatus::Exists;
      owner_.files[to] = out_.Data();
      return PublishStatus::Published;
    }
    const std::optional<ResultProblem>& Problem() const noexcept override { return problem_; }

   private:
    [[noreturn]] void Fail(bool full, const char* text) {
      problem_ = ResultProblem{full, folder_, text};
      throw EWriteError(text);
    }
    MemoryResults& owner_;
    std::string folder_;
    kestrane::testing::MemoryStream out_;
    std::optional<ResultProblem> problem_;
  };

  std::unique_ptr<ResultFile> Beside(const std::string& destination) override {
    steps.push_back("beside");
    // The folder is the destination's directory part and only shows up in problem reports.
    const std::string folder(DirectoryPart(destination));
    if (makeFails) throw EResultCreateError({false, folder, "Access is denied."});
    return std::make_unique<Result>(*this, folder);
  }
  std::unique_ptr<ResultFile> Held() override {
    steps.push_back("held");
    // Held results always report tmp/ as their folder, whether creation fails or not.
    if (makeFails) throw EResultCreateError({false, "tmp/", "The path was not found."});
    return std::make_unique<Result>(*this, "tmp/");
  }
  bool Exists(const std::string& path) override { return files.count(path) != 0; }

  std::vector<std::string> steps;
  std::map<std::string, kestrane::testing::Bytes> files;
  std::map<std::string, kestrane::testing::Bytes>
      appearing;  // put into files just before publishing
  // All switches are off by default; full only changes the problem recorded when writeFails
  // triggers.
  bool makeFails = false, writeFails = false, full = false, publishFails = false;
};

// Answers the flow's questions from lists, recording each in the results' steps.
class Peer : public DecryptionPeer {
 public:
  explicit Peer(std::vector<std::string>& steps) : steps_(steps) {}
  void EngineProgress(std::int32_t) override {}
  void InflateProgress(std::int32_t) override {}
  bool StopRequested() override { return stop; }
  std::optional<Destination> Where(bool again) override {
    steps_.push_back(again ? "where again" : "where");
    // Once places runs out, each call returns nullopt; a list entry may itself be nullopt.
    if (places.empty()) return std::nullopt;
    std::optional<Destination> next = places.front();
    places.erase(places.begin());
    return next;
  }
  bool MayReplace(const Destination& d, bool appeared) override {
    steps_.push_back((appeared ? "replace appeared " : "replace ") + d.Path);
    // Replies are used one per question, and when they run out the answer is no.
    const bool yes = !replies.empty() && replies.front();
    if (!replies.empty()) replies.erase(replies.begin());
    return yes;
  }
  std::vector<std::optional<Destination>> places;
  std::vector<bool> replies;
  bool stop = false;

 private:
  std::vector<std::string>& steps_;
};

// Builds a Destination for places, with policy defaulting to Ask and Agreed to false.
inline Destination To(std::string path, ReplacePolicy policy = ReplacePolicy::Ask,
                      bool agreed = false) {
  Destination d;
  d.Path = std::move(path);
  d.Replacing = policy;
  d.Agreed = agreed;
  return d;
}

}  // namespace kestrane::frontend
