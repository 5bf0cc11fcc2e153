#pragma once
// Where the window's decryption puts its result until it is verified: the platform's private
// result file, beside the destination when that is known before decrypting, else in the
// temporary folder. It takes its name only when published, with the input's downloaded-file
// marker, and is removed otherwise.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frontend/decrypt_flow.h"
#include "platform/result_file.h"

namespace kestrane::win32 {

class WindowResult : public frontend::PendingResult {
 public:
  // folder: UTF-8, where the private file is made. Throws EFCreateError.
  // askReplace: asked when a file appeared at the destination after the person chose it.
  WindowResult(const std::string& folder, std::vector<char> marker, CopyProgress progress,
               std::function<bool(const std::wstring&)> askReplace);

  // Where it goes, and whether the person agreed to replace a file there.
  void SetDestination(std::wstring destination, bool replace);

  Stream& Output() override { return file_.Output(); }
  // Throws EWriteError when it cannot be put in place, EDecryptCancelled when the person stops
  // the copy or keeps the file that appeared meanwhile.
  void Publish() override;
  std::optional<frontend::EndingFacts> Failure() const override;

 private:
  ResultFile file_;
  std::vector<char> marker_;
  CopyProgress progress_;
  std::function<bool(const std::wstring&)> askReplace_;
  std::wstring destination_;
  bool replace_ = false;
};

}  // namespace kestrane::win32
