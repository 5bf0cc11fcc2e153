/*
 * Presents a payload to the engine as its trailer evidence calls for, and turns what a decryption
 * saw into one verdict. PayloadView inspects the stream once when built, drops the bytes after a
 * displaced trailer, and on each read restores the marker bytes of a damaged trailer so the digest
 * between them is still checked. JudgeBeforePassword settles a missing end before any key is
 * tried; Judge then maps the decryption's outcome, digest match and decoding to a Verdict with its
 * notes.
 */
#include "package/evidence.h"

#include <algorithm>
#include <array>

#include "base/bytes.h"
#include "engine/errors.h"
#include "engine/stream_format.h"

namespace kestrane {
namespace {

// The marker fields of an intact trailer, with the digest left as zeros; Marker says which bytes
// are markers.
struct TrailerMarkers {
  std::array<std::uint8_t, TrailerSize> Bytes{};
  constexpr TrailerMarkers() {
    for (std::size_t i = 0; i < TrailerMagicSize; ++i) {
      Bytes[TrailerLeadMagicOffset + i] = std::uint8_t(TrailerMagic[i]);
      Bytes[TrailerTailMagicOffset + i] = std::uint8_t(TrailerMagic[i]);
    }
    Bytes[TrailerLeadLengthOffset] = std::uint8_t(TrailerDigestLength);
    Bytes[TrailerTailLengthOffset] = std::uint8_t(TrailerDigestLength);
  }
  // Offsets from TrailerDigestOffset up to TrailerTailLengthOffset are the digest and keep what
  // the stream holds; every other trailer offset is a marker.
  static constexpr bool Marker(std::size_t at) {
    return at < TrailerDigestOffset || at >= TrailerTailLengthOffset;
  }
};
constexpr TrailerMarkers kMarkers;

// Trailers in which a digest was found to compare, so that a missing sync sign there counts as a
// digest mismatch.
bool DigestLooked(TrailerEvidence t) {
  return t == TrailerEvidence::Intact || t == TrailerEvidence::Displaced ||
         t == TrailerEvidence::Damaged;
}

}  // namespace

PayloadView::PayloadView(Stream& payload) : base_(payload) {
  base_.Seek(0);
  info_ = InspectStream(base_);
  // Only a displaced trailer shortens the view: for a 1000-byte stream with Extra 24, Size() is
  // 976.
  size_ = base_.Size() - (info_.Trailer == TrailerEvidence::Displaced ? info_.Extra : 0);
}

void PayloadView::Seek(std::int64_t position) {
  if (position < 0) throw EReadError();
  position_ = position;
}

std::size_t PayloadView::Read(std::span<std::uint8_t> buffer) {
  // Reads at or past the view's end give 0, so bytes after a displaced trailer never reach the
  // engine.
  if (position_ >= size_) return 0;
  const auto want =
      std::size_t(std::min<std::int64_t>(size_ - position_, std::int64_t(buffer.size())));
  base_.Seek(position_);
  const std::size_t got = base_.Read(buffer.first(want));
  if (info_.Trailer == TrailerEvidence::Damaged) {
    // Only where this read overlaps the last TrailerSize bytes are marker bytes patched, from
    // max(position_, trailer) up to the bytes actually read.
    const std::int64_t trailer = size_ - std::int64_t(TrailerSize);
    for (std::int64_t at = std::max(position_, trailer); at < position_ + std::int64_t(got); ++at) {
      const auto within = std::size_t(at - trailer);
      if (TrailerMarkers::Marker(within))
        buffer[std::size_t(at - position_)] = kMarkers.Bytes[within];
    }
  }
  position_ += std::int64_t(got);
  return got;
}

void PayloadView::Write(std::span<const std::uint8_t>) { throw EWriteError("read-only stream"); }

void PayloadView::Truncate() { throw EWriteError("read-only stream"); }

std::optional<Verdict> JudgeBeforePassword(PackageFound container, TrailerEvidence trailer) {
  // Either end missing decides before a key is tried; otherwise the decryption does.
  if (container == PackageFound::Cut || trailer == TrailerEvidence::Cut) return Verdict::Incomplete;
  return std::nullopt;
}

Judgement Judge(const DecryptResult& r, std::int64_t containerExtra) {
  Judgement j;
  j.PasswordChecked = r.Stream.HasCheckValue;
  j.EngineCode = r.EngineCode;
  switch (r.Outcome) {
    case DecryptOutcome::WrongPassword:
      j.What = Verdict::WrongPassword;
      return j;
    case DecryptOutcome::InvalidHeader:
      j.What = Verdict::InvalidHeader;
      return j;
    case DecryptOutcome::Empty:
      j.What = Verdict::Empty;
      return j;
    case DecryptOutcome::DamagedCompression:
      j.What = Verdict::DamagedCompression;
      return j;
    case DecryptOutcome::EngineError:
      // A missing sync sign is read as a digest mismatch only when a trailer with a digest was
      // seen; any other engine code stays EngineFailed.
      j.What = r.EngineCode == kCodeNoSyncSign && DigestLooked(r.Stream.Trailer)
                   ? Verdict::DigestMismatch
                   : Verdict::EngineFailed;
      return j;
    case DecryptOutcome::Ok:
      break;
  }
  j.IgnoredAfterEnd = containerExtra;
  // The digest covers the data as stored and the key, not the stream's header; a password check
  // covers the header. Without one, a damaged vector or counter decrypts to other bytes that the
  // digest still passes: only compressed data that check out vouch for them.
  j.DigestMatched = r.DigestMatched;
  // A matching digest on passed-through data without a check value still leaves the stream's start
  // unvouched for; DigestMatched records that it matched.
  if (r.DigestMatched && !r.Stream.HasCheckValue && r.Decoding == Decoded::PassedThrough) {
    j.What = Verdict::Unproven;
    return j;
  }
  if (r.DigestMatched) {
    j.What = Verdict::Whole;
    // Bytes after a displaced trailer add to those after the package.
    if (r.Stream.Trailer == TrailerEvidence::Displaced) j.IgnoredAfterEnd += r.Stream.Extra;
    j.MarkersDamaged = r.Stream.Trailer == TrailerEvidence::Damaged;
    return j;
  }
  // With no digest match, only how the data decoded decides.
  switch (r.Decoding) {
    case Decoded::Inflated:
      j.What = Verdict::LikelyWhole;
      break;
    case Decoded::InflatedWithExtra:
      j.What = Verdict::LikelyWhole;
      j.IgnoredAfterData = true;
      break;
    case Decoded::PassedThrough:
    case Decoded::Damaged:
      j.What = Verdict::Unproven;
      break;
  }
  return j;
}

}  // namespace kestrane
