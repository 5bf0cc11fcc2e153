#include "frontend/opening.h"

#include "engine/decrypt_stream.h"
#include "engine/errors.h"
#include "engine/stream_format.h"
#include "frontend/naming.h"
#include "package/evidence.h"
#include "package/stream_window.h"

namespace kestrane::frontend {
namespace {

// Why an input that is no package cannot be an encrypted stream either, as the engine would say
// once the password is typed; 0 when it may be one.
std::int32_t NotAStream(const StreamInfo& s) {
  if (!s.KnownAlgorithm) return kCodeNoSyncSign;
  const auto least = std::int64_t((s.HasTrailer() ? TrailerSize : 0) +
                                  MinimumStreamSize(s.Algorithm, s.Version == 1));
  return s.Version <= 1 && s.Size < least ? kCodeFileTooSmall : 0;
}

}  // namespace

Opened OpenInput(Stream& input, std::string_view inputPath, const HeaderDecoder& decode,
                 const Texts& texts) {
  Opened o;
  o.InputPath = inputPath;
  o.Probe = ProbeInput(input);
  const InputProbe& p = o.Probe;
  o.Subject = decode(p.Header.Subject);
  o.Sender = decode(p.Header.Sender);
  o.SaveName = decode(p.Header.SaveName);
  if (p.IsPackage) {
    o.Display = PackageDisplay(p.Flags, texts);
    o.ShowsSender = o.Display.FromVisible;
  } else {
    o.Display = OpenedFileDisplay(inputPath, texts);
    o.DefaultFolder = DirectoryPart(inputPath);
  }
  o.DefaultName =
      ResultFileName(p.IsPackage, o.SaveName, inputPath, texts.Get(IDS_FALLBACK_SAVE_NAME));

  StreamInfo stream;
  const bool readable = !p.IsPackage || p.HeaderReadable;
  if (readable) {
    StreamWindow payload(input, p.PayloadOffset, p.PayloadSize);
    payload.Seek(0);
    stream = InspectStream(payload);
  }
  if (!p.IsPackage)
    if (const std::int32_t code = NotAStream(stream)) {
      o.Refusal = EndingOf(Ending::NotEncrypted, code);
      return o;
    }
  // An interrupted download or a clipped attachment: the end of the package or of the stream
  // shows it.
  if (JudgeBeforePassword(p.Container, stream.Trailer))
    o.Refusal = EndingOf(Ending::Incomplete);
  else if (!readable)
    o.Refusal = EndingOf(Ending::InvalidHeader);
  return o;
}

}  // namespace kestrane::frontend
