#include "package/payload_decoder.h"

#include <algorithm>

#include "engine/stream_common.h"

namespace kestrane {
namespace {

// What the opening of a payload makes of it.
enum class Opening { Plain, ZlibStream, DamagedStream };

// Decides by the opening of a payload: head holds its first PlainEvidenceSize bytes, or the whole
// payload when it is shorter (whole). The payload is plain when it has no zlib header, or when
// inflating fails before PlainEvidenceSize bytes were taken in, before the last deflate block was
// decoded and before StreamEvidenceSize bytes of compressed data (giving more than they took)
// parsed: plain data stops parsing within a hundred bytes or so. Past that evidence a failure is a
// damaged stream. A payload that ends while its stream still decodes, having given bytes or taken
// CutEvidenceSize, is a cut stream whatever its length: an interrupted download looks like that,
// and plain data hardly ever parses to its end. A last block that decodes without a matching
// Adler-32 after it counts only when the payload ends there (a genuine stream damaged or cut at its
// end): plain data decodes as a short last block now and then (about one in 200 openings, a
// fixed-code block that meets its end code) and goes on after it.
Opening ClassifyOpening(std::span<const std::uint8_t> head, bool whole) {
  if (head.size() < 2 || !IsZlibHeader(head[0], head[1])) return Opening::Plain;
  // zlib decides for every build: the back ends differ on Huffman code sets no encoder writes
  // (an incomplete set is refused by zlib only), and the same payload must come out the same.
  DiscardStream discard;
  ZlibDecoder probe(discard, InflateBackend::Zlib);
  probe.Write(head);
  if (probe.Ended()) return Opening::ZlibStream;
  if (probe.LastBlockDecoded())
    return whole && probe.Taken() == std::int64_t(head.size()) ? Opening::ZlibStream
                                                               : Opening::Plain;
  // A stream that decodes to the payload's end without ending was cut there, however short: up
  // to its last partial cipher block, which a cut leaves to decrypt to noise. A header and the
  // start of a block alone prove nothing.
  if (whole) {
    const bool cleanToTheEnd =
        !probe.Failed() || probe.Taken() + std::int64_t(CutNoiseSize) >= std::int64_t(head.size());
    if (cleanToTheEnd && (probe.Produced() > 0 || probe.Taken() >= CutEvidenceSize))
      return Opening::DamagedStream;
    if (!probe.Failed()) return Opening::Plain;
  }
  const bool evidence = probe.Taken() >= StreamEvidenceSize && probe.Produced() > probe.Taken();
  if (evidence && probe.Failed()) return Opening::DamagedStream;
  return probe.Failed() ? Opening::Plain : Opening::ZlibStream;
}

}  // namespace

void PayloadDecoder::Write(std::span<const std::uint8_t> data) {
  written_ += std::int64_t(data.size());
  if (!decided_) {
    const std::size_t n = std::min(data.size(), PlainEvidenceSize - headLength_);
    std::copy_n(data.begin(), n, head_.begin() + headLength_);
    headLength_ += n;
    data = data.subspan(n);
    if (headLength_ < PlainEvidenceSize) return;
    Decide(false);
  }
  Deliver(data);
}

Decoded PayloadDecoder::Finish() {
  if (!decided_) Decide(true);
  if (damaged_) return Decoded::Damaged;
  if (!inflater_) return Decoded::PassedThrough;
  if (!inflater_->Ended()) return Decoded::Damaged;
  return inflater_->Taken() < written_ ? Decoded::InflatedWithExtra : Decoded::Inflated;
}

void PayloadDecoder::Decide(bool whole) {
  decided_ = true;
  const std::span<const std::uint8_t> head(head_.data(), headLength_);
  switch (ClassifyOpening(head, whole)) {
    case Opening::DamagedStream:
      damaged_ = true;
      return;
    case Opening::ZlibStream:
      inflater_.emplace(output_);
      break;
    case Opening::Plain:
      break;
  }
  Deliver(head);
}

void PayloadDecoder::Deliver(std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  if (!inflater_)
    output_.Write(data);
  else if (!inflater_->Failed() && !inflater_->Ended())
    inflater_->Write(data);
}

bool PassesThroughAsStored(Stream& payload) {
  const std::int64_t start = payload.Position();
  std::array<std::uint8_t, PlainEvidenceSize> head;
  const std::size_t n = stream_detail::ReadUpTo(payload, head);
  payload.Seek(start);
  return ClassifyOpening(std::span(head.data(), n), n < head.size()) == Opening::Plain;
}

}  // namespace kestrane
