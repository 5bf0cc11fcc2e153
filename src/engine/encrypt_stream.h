#pragma once
// The encrypting direction, beside the engine: makes streams exactly as the decrypting side reads
// them. Used by tests and the command-line tool's pack command; the Windows program does not link
// it.
#include <cstdint>
#include <functional>
#include <span>

#include "engine/decrypt_stream.h"
#include "engine/key_material.h"
#include "engine/stream.h"

namespace kestrane {

struct EncryptOptions {
  std::uint8_t Algorithm = AlgRijndael;
  std::uint8_t Version = 1;  // 0: no password check value
  bool Trailer = true;       // the "h2H2" integrity trailer
  // For AlgByteCipherTwoPass: the stream stored (reversed) inside it.
  std::uint8_t InnerAlgorithm = AlgRijndael;
  std::uint8_t InnerVersion = 1;
  bool InnerTrailer = false;
  // Source of initial vectors and start counters: the operating system's secure random source
  // in production (SecureRandom of the platform layer); tests may pass a fixed one.
  std::function<void(std::span<std::uint8_t>)> Random;
};

// Encrypts source (current position to end) into dest at its position. Throws on failure.
void EncryptStream(Stream& source, Stream& dest, const TKeyMaterial& key,
                   const EncryptOptions& options, FileSystem& fs);

}  // namespace kestrane
