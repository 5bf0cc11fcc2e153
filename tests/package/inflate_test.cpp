/*
 * Feeds zlib streams, whole and damaged, to ZlibDecoder through every inflate back end the build
 * offers, in pieces of three sizes. It checks that each run ends, fails or stays unfinished as
 * expected. Test data comes from Words, a seeded text generator, and from Deflate, which wraps
 * zlib's deflate with an optional preset dictionary. For every run, the bytes written must match
 * Produced. For every case that does not fail, they must also be the same across back ends and
 * piece sizes.
 */
#include "package/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/memory_stream.h"

namespace kestrane::testing {
namespace {

Bytes Words(std::size_t size) {
  Bytes out;
  for (std::uint32_t x = 99; out.size() < size;) {
    // A linear congruential step seeded with 99, so every run yields the same words. Bit 0x100
    // chooses between a newline and a space.
    x = x * 1103515245u + 12345u;
    const std::string w = "quay " + std::to_string(x % 5000) + (x & 0x100 ? "\n" : " ");
    out.insert(out.end(), w.begin(), w.end());
  }
  // The last word is cut so that the result is exactly size bytes.
  out.resize(size);
  return out;
}

// A zlib stream of plain; with a dictionary, the deflate data refers back into it.
Bytes Deflate(const Bytes& plain, const Bytes& dictionary = {}) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  if (!dictionary.empty()) {
    EXPECT_EQ(deflateSetDictionary(&z, dictionary.data(), uInt(dictionary.size())), Z_OK);
  }
  // deflateBound sizes the buffer for the worst case, so one deflate call with Z_FINISH can end
  // the stream. The buffer is then shrunk to total_out.
  Bytes out(deflateBound(&z, uLong(plain.size())));
  z.next_in = const_cast<Bytef*>(plain.data());
  z.avail_in = uInt(plain.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::vector<InflateBackend> Backends() {
  std::vector<InflateBackend> out = {InflateBackend::Zlib};
  // zlib is always tested, and the ISA-L back end only where HasInflateBackend reports it.
  if (HasInflateBackend(InflateBackend::Isal)) out.push_back(InflateBackend::Isal);
  return out;
}

TEST(ZlibDecoder, EveryBackEndGivesTheSameBytesAndVerdicts) {
  const Bytes text = Words(100000);
  const Bytes z = Deflate(text);
  const Bytes dictionary = Words(2000);
  // The first 500 bytes exist only in the dictionary, so the compressed remainder can refer back
  // into them.
  const Bytes withDictionary =
      Deflate(Bytes(dictionary.begin() + 500, dictionary.end()), dictionary);
  // The same deflate data under a header that does not ask for the dictionary: the first
  // match reaches back before the start of the output.
  Bytes tooFarBack = withDictionary;
  tooFarBack.erase(tooFarBack.begin() + 2, tooFarBack.begin() + 6);  // the dictionary's id
  // 0x78DA is 31 times 998 and has the preset-dictionary bit 0x20 clear. The header therefore
  // passes its check and asks for no dictionary.
  tooFarBack[0] = 0x78;
  tooFarBack[1] = 0xDA;
  // A window of 64 KiB announced: a valid header check, a size zlib does not take.
  Bytes bigWindow = z;
  bigWindow[0] = 0x88;
  // The second byte makes the two-byte value a multiple of 31. Since (0x88 * 256) % 31 is 3, the
  // byte is 28, and 0x881C is 31 times 1124.
  bigWindow[1] = std::uint8_t(31 - (0x88 * 256) % 31);

  enum class Verdict { Ended, Failed, Unfinished };
  struct Case {
    const char* name;
    Bytes stream;
    Verdict verdict;
    bool lastBlock;
    Bytes output;  // checked when the stream ended
  };
  const auto with = [](Bytes b, auto edit) {
    edit(b);
    return b;
  };
  // lastBlock says whether the final deflate block was decoded. A flipped Adler-32 byte or a cut
  // inside the checksum keeps it true, while a stream halved leaves it false.
  const Case cases[] = {
      {"whole stream", z, Verdict::Ended, true, text},
      {"data after the end", with(z, [](Bytes& b) { b.insert(b.end(), 300, 'x'); }), Verdict::Ended,
       true, text},
      {"preset dictionary", withDictionary, Verdict::Failed, false, {}},
      {"window over 32 KiB", bigWindow, Verdict::Failed, false, {}},
      {"distance too far back", tooFarBack, Verdict::Failed, false, {}},
      {"wrong Adler-32",
       with(z, [](Bytes& b) { b[b.size() - 2] ^= 0x10; }),
       Verdict::Failed,
       true,
       {}},
      {"ends inside the Adler-32",
       with(z, [](Bytes& b) { b.resize(b.size() - 1); }),
       Verdict::Unfinished,
       true,
       {}},
      {"ends before the last block",
       with(z, [](Bytes& b) { b.resize(b.size() / 2); }),
       Verdict::Unfinished,
       false,
       {}},
      {"damaged literals, found by the Adler-32",
       with(z, [](Bytes& b) { b[b.size() / 3] ^= 0xFF; }),
       Verdict::Failed,
       true,
       {}},
  };
  for (const Case& c : cases) {
    std::vector<Bytes> outputs;
    for (const InflateBackend backend : Backends()) {
      // Pieces of 1 byte, of 4093 bytes and of the whole stream. The last piece is shortened to
      // whatever remains.
      for (const std::size_t piece : {std::size_t(1), std::size_t(4093), c.stream.size()}) {
        SCOPED_TRACE(std::string(c.name) + ", back end " + std::to_string(int(backend)) +
                     ", pieces of " + std::to_string(piece));
        MemoryStream out;
        ZlibDecoder decoder(out, backend);
        for (std::size_t at = 0; at < c.stream.size(); at += piece)
          decoder.Write(std::span(c.stream).subspan(at, std::min(piece, c.stream.size() - at)));
        // Ended takes precedence over Failed when a decoder reports both.
        const Verdict verdict = decoder.Ended()    ? Verdict::Ended
                                : decoder.Failed() ? Verdict::Failed
                                                   : Verdict::Unfinished;
        EXPECT_EQ(verdict, c.verdict);
        EXPECT_EQ(decoder.LastBlockDecoded(), c.lastBlock);
        if (c.verdict == Verdict::Ended) {
          EXPECT_EQ(out.Data(), c.output);
        }
        // Produced must count exactly the bytes written to out, also when decoding failed or
        // stopped early.
        EXPECT_EQ(decoder.Produced(), std::int64_t(out.Data().size()));
        outputs.push_back(out.Data());
      }
    }
    // Up to where each stopped, every back end gave the same bytes in any piece size.
    if (c.verdict != Verdict::Failed) {
      for (const Bytes& o : outputs) EXPECT_EQ(o, outputs.front()) << c.name;
    }
  }
}

TEST(ZlibDecoder, NamesItsBackEnd) {
  const std::string name = InflateBackendName();
  // rfind with position 0 can match only at the start, so this checks that the name opens with the
  // default back end's prefix.
  EXPECT_EQ(name.rfind(DefaultInflateBackend() == InflateBackend::Isal ? "ISA-L " : "zlib ", 0), 0u)
      << name;
}

}  // namespace
}  // namespace kestrane::testing
