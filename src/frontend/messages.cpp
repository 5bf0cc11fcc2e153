/*
 * Maps a decryption outcome to a caption and text: a wrong password has its own pair, and every
 * other outcome gets the decryption-error caption, with the compression text or the engine code's
 * text.
 */
#include "frontend/messages.h"

#include "engine/errors.h"

namespace kestrane::frontend {

Message DecryptionMessage(const Texts& texts, DecryptOutcome outcome, std::int32_t engineCode) {
  if (outcome == DecryptOutcome::WrongPassword)
    return {texts.Get(IDS_INCORRECT_PASSWORD_CAPTION), texts.Get(IDS_INCORRECT_PASSWORD_TEXT)};
  const std::wstring text = outcome == DecryptOutcome::DamagedCompression
                                ? texts.Get(IDS_COMPRESSION_ERROR)
                                : WideFromUtf8(EncryptErrorText(engineCode));
  return {texts.Get(IDS_DECRYPTION_ERROR_CAPTION), text};
}

}  // namespace kestrane::frontend
