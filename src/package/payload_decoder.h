#pragma once
// Decoding a decrypted payload: its opening decides whether it is a zlib stream to inflate, plain
// data to pass through, or a damaged stream; the bytes go on to the output as they come. The
// pipeline runs it beside the engine; a caller may run it elsewhere (DecodingHost).
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/stream.h"
#include "package/inflate.h"

namespace kestrane {

// What decoding the decrypted bytes gave: a zlib stream that ended at the end of the data, one
// that ended with bytes after it (ignored), data that never were a zlib stream (passed through),
// or a zlib stream that broke off or does not check out.
enum class Decoded { Inflated, PassedThrough, Damaged, InflatedWithExtra };

// How much of a payload that opens with a zlib header may fail to inflate and still be plain
// data. Plain data that happens to open with one of the 32 valid headers fails to parse within
// its first hundred bytes or so; a genuine stream damaged later than this is reported damaged.
inline constexpr std::size_t PlainEvidenceSize = 4096;
// How much of a payload's opening, inflated without error to more bytes than it is, makes it a
// compressed stream, whatever becomes of it after.
inline constexpr std::int64_t StreamEvidenceSize = 256;
// How much of a payload, parsed without error to its very end, makes it a cut stream even before
// it gave a byte (a block's code tables come first): plain data that opens like a zlib header
// fails within a few bytes.
inline constexpr std::int64_t CutEvidenceSize = 8;
// The largest cipher block: a stream cut inside one decrypts its last bytes with the rule for a
// final partial block, which gives noise where a whole block was meant.
inline constexpr std::size_t CutNoiseSize = 16;

// Decodes a decrypted payload written to it in order: the opening decides, by the rule described
// with the pipeline, whether it is inflated, passed through or refused as damaged; either way it
// goes on to the output. Nothing reaches the output before that decision, so the pass-through
// never has to take back inflated bytes. Memory stays at the kept opening and one inflater,
// whatever the size.
class PayloadDecoder {
 public:
  explicit PayloadDecoder(Stream& output) : output_(output) {}

  // The output's write errors pass through; damaged compressed data is reported by Finish.
  void Write(std::span<const std::uint8_t> data);
  // Called once the whole payload was written.
  Decoded Finish();
  // Bytes of the payload decoded so far, within a write too: what tells how far decoding is
  // while a few compressed bytes inflate to many.
  std::int64_t Consumed() const noexcept { return inflater_ ? inflater_->Taken() : written_; }

 private:
  // whole: the payload ended within the kept opening.
  void Decide(bool whole);
  void Deliver(std::span<const std::uint8_t> data);

  Stream& output_;
  std::optional<ZlibDecoder> inflater_;
  std::array<std::uint8_t, PlainEvidenceSize> head_{};
  std::size_t headLength_ = 0;
  std::int64_t written_ = 0;
  bool decided_ = false;
  bool damaged_ = false;
};

// Whether a payload read from the current position of payload (which is restored) would come
// out of the decryption as it is: false where its opening makes the decoder inflate it or refuse
// it as a cut zlib stream. A writer that stores data uncompressed asks this first.
bool PassesThroughAsStored(Stream& payload);

}  // namespace kestrane
