#pragma once
// How each front end words the pipeline's decryption errors, from the program's texts.
#include <cstdint>
#include <string>

#include "frontend/texts.h"
#include "package/pipeline.h"

namespace kestrane::frontend {

struct Message {
  std::wstring Caption;
  std::wstring Text;
};

// "Incorrect Password" with its text for a wrong password; "Decryption Error" with the engine
// code's text, or with the compression error for a damaged zlib stream.
Message DecryptionMessage(const Texts& texts, DecryptOutcome outcome, std::int32_t engineCode);

}  // namespace kestrane::frontend
