// CBC decryption of 32768-byte chunks (the engine's chunk size) by our ciphers and by OpenSSL
// and libgcrypt doing the same work, and MD5 next to OpenSSL's. Keys are the sizes the engine
// uses: 448 bits for Blowfish, 256 for Twofish and Rijndael.
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <vector>

#include "bench_report.h"
#include "ciphers/blowfish.h"
#include "ciphers/rijndael.h"
#include "ciphers/twofish.h"
#include "hash/md5.h"

namespace kestrane::bench {
namespace {

// Each benchmark decrypts or hashes this many bytes per iteration, and its byte count is
// iterations times this. The value divides into whole CBC blocks, 2048 of 16 bytes or 4096 of 8,
// so every call works on complete blocks.
constexpr std::size_t kChunk = 32768;

// The input is filled by a fixed formula, so every library decrypts the same bytes in every run.
// CBC decryption accepts any whole blocks, so the bytes need not be real ciphertext. The output
// buffer has the same size and is reused by every iteration.
struct Buffers {
  std::vector<std::uint8_t> in, out;
  Buffers() : in(kChunk), out(kChunk) {
    for (std::size_t i = 0; i < kChunk; ++i) in[i] = std::uint8_t(i * 131 + (i >> 7));
  }
};

// The key is deterministic in its length, so ours, OpenSSL and libgcrypt get the same bytes for
// the same size: Key(32) for the 256-bit ciphers and Key(56) for 448-bit Blowfish.
std::vector<std::uint8_t> Key(std::size_t n) {
  std::vector<std::uint8_t> key(n);
  for (std::size_t i = 0; i < n; ++i) key[i] = std::uint8_t(0x5A ^ (i * 29));
  return key;
}

// Init takes the key in bits, and the key vector gets keyBits / 8 bytes, for example 448 / 8 = 56.
// One state serves every iteration. SetBytesProcessed creates the bytes_per_second counter that
// bench_main records, and Burn runs only after the timed loop.
template <class State>
void OursDecrypt(benchmark::State& st, std::int32_t keyBits) {
  Buffers b;
  State s;
  Init(s, Key(std::size_t(keyBits / 8)), keyBits);
  for (auto _ : st) {
    DecryptCBC(s, b.in, b.out.data());
    benchmark::DoNotOptimize(b.out.data());
  }
  st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(kChunk));
  Burn(s);
}

void OursBlowfish(benchmark::State& st) { OursDecrypt<TBlowfishState>(st, 448); }
void OursTwofish(benchmark::State& st) { OursDecrypt<TTwofishState>(st, 256); }

// The path active before the benchmark is put back afterwards, so later benchmarks run on the path
// they would otherwise get. A failed selection skips the benchmark with an error, bench_main
// ignores such runs, and the ratios built on it print as missing.
void OursRijndael(benchmark::State& st, RijndaelPath path) {
  const RijndaelPath original = RijndaelActivePath();
  if (!RijndaelSelectPath(path)) {
    st.SkipWithError("no AES instructions on this CPU");
    return;
  }
  OursDecrypt<TRijndaelState>(st, 256);
  RijndaelSelectPath(original);
}
void OursRijndaelTable(benchmark::State& st) { OursRijndael(st, RijndaelPath::Table); }
void OursRijndaelHardware(benchmark::State& st) { OursRijndael(st, RijndaelPath::Hardware); }

// The providers are loaded once, on the first call, through static locals. The cipher is first set
// up without a key so that set_key_length can take effect, which Blowfish's 56-byte key needs. Key
// and zero IV come in the second init. Padding is off, so each Update of the whole-block chunk
// returns all of it. The context carries over between iterations.
void OpenSslDecrypt(benchmark::State& st, const char* cipherName, int keyBytes) {
  // Blowfish lives in the legacy provider; the default one has to be loaded beside it.
  static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  static OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
  (void)legacy;
  (void)standard;
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, cipherName, nullptr);
  if (!cipher) {
    st.SkipWithError("cipher not available");
    return;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const auto key = Key(std::size_t(keyBytes));
  const std::vector<std::uint8_t> iv(16, 0);
  EVP_DecryptInit_ex2(ctx, cipher, nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_set_key_length(ctx, keyBytes);
  EVP_DecryptInit_ex2(ctx, nullptr, key.data(), iv.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Buffers b;
  for (auto _ : st) {
    int outLen = 0;
    EVP_DecryptUpdate(ctx, b.out.data(), &outLen, b.in.data(), int(kChunk));
    benchmark::DoNotOptimize(b.out.data());
  }
  st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(kChunk));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
}
void OpenSslAes(benchmark::State& st) { OpenSslDecrypt(st, "AES-256-CBC", 32); }
void OpenSslBlowfish(benchmark::State& st) { OpenSslDecrypt(st, "BF-CBC", 56); }

// libgcrypt is set up once, on the first call, and the version check comes before any other use of
// the library. The IV takes the cipher's block length, 16 bytes for AES and Twofish and 8 for
// Blowfish. A cipher that cannot be opened skips the benchmark.
void GcryptDecrypt(benchmark::State& st, int algo, std::size_t keyBytes) {
  static const bool ready = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
  gcry_cipher_hd_t h = nullptr;
  if (gcry_cipher_open(&h, algo, GCRY_CIPHER_MODE_CBC, 0) != 0) {
    st.SkipWithError("cipher not available");
    return;
  }
  const auto key = Key(keyBytes);
  const std::vector<std::uint8_t> iv(gcry_cipher_get_algo_blklen(algo), 0);
  gcry_cipher_setkey(h, key.data(), key.size());
  gcry_cipher_setiv(h, iv.data(), iv.size());
  Buffers b;
  for (auto _ : st) {
    gcry_cipher_decrypt(h, b.out.data(), kChunk, b.in.data(), kChunk);
    benchmark::DoNotOptimize(b.out.data());
  }
  st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(kChunk));
  gcry_cipher_close(h);
}
void GcryptAes(benchmark::State& st) { GcryptDecrypt(st, GCRY_CIPHER_AES256, 32); }
void GcryptTwofish(benchmark::State& st) { GcryptDecrypt(st, GCRY_CIPHER_TWOFISH, 32); }
void GcryptBlowfish(benchmark::State& st) { GcryptDecrypt(st, GCRY_CIPHER_BLOWFISH, 56); }

// One context absorbs every iteration's chunk, and finalising happens outside the timed loop, so
// the figure measures the update alone.
void OursMd5(benchmark::State& st) {
  Buffers b;
  TMD5Context ctx;
  MD5Init(ctx);
  for (auto _ : st) {
    MD5Update(ctx, b.in);
    benchmark::DoNotOptimize(ctx.State);
  }
  benchmark::DoNotOptimize(MD5Final(ctx));
  st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(kChunk));
}

// Digest updates give no output to keep, so ClobberMemory stops the compiler from dropping them.
void OpenSslMd5(benchmark::State& st) {
  Buffers b;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  for (auto _ : st) {
    EVP_DigestUpdate(ctx, b.in.data(), kChunk);
    benchmark::ClobberMemory();
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, digest, &len);
  EVP_MD_CTX_free(ctx);
  st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(kChunk));
}

constexpr const char* kOursBlowfish = "Ours/Blowfish-CBC/decrypt";
constexpr const char* kOursTwofish = "Ours/Twofish-CBC/decrypt";
constexpr const char* kOursMd5 = "Ours/MD5";
// This string must match kMaskedOpenSslAes in bench_main, because the masked child's filter and
// the mask-check ratio name this benchmark.
constexpr const char* kOpenSslAes = "OpenSSL/AES-256-CBC/decrypt";
constexpr const char* kOpenSslBlowfish = "OpenSSL/BF-CBC/decrypt";
constexpr const char* kOpenSslMd5 = "OpenSSL/MD5";
constexpr const char* kGcryptAes = "Gcrypt/AES-256-CBC/decrypt";
constexpr const char* kGcryptTwofish = "Gcrypt/Twofish-CBC/decrypt";
constexpr const char* kGcryptBlowfish = "Gcrypt/Blowfish-CBC/decrypt";

// Many short repetitions: the ratios take the best of them, which on a machine shared with
// other work is far steadier than one long run.
void Register(const char* name, void (*fn)(benchmark::State&)) {
  // Each benchmark runs 9 repetitions of at least 0.05 s each, and bench_main keeps the fastest of
  // the 9 bytes-per-second figures.
  benchmark::RegisterBenchmark(name, fn)->Repetitions(9)->MinTime(0.05);
}

// Registration runs during static initialisation, so it is done before main calls
// benchmark::Initialize.
const bool kRegistered = [] {
  Register(kOursBlowfish, OursBlowfish);
  Register(kGcryptBlowfish, GcryptBlowfish);
  Register(kOpenSslBlowfish, OpenSslBlowfish);
  Register(kOursTwofish, OursTwofish);
  Register(kGcryptTwofish, GcryptTwofish);
  Register(kRijndaelTableDecrypt, OursRijndaelTable);
  Register(kRijndaelHardwareDecrypt, OursRijndaelHardware);
  Register(kOpenSslAes, OpenSslAes);
  Register(kGcryptAes, GcryptAes);
  Register(kOursMd5, OursMd5);
  Register(kOpenSslMd5, OpenSslMd5);
  return true;
}();

// A target of 0.8 means ours must reach 80% of the other library's throughput for the line to
// print met. The lines that give no target are for information only.
const bool kRatios[] = {
    AddRatio("Blowfish-CBC decrypt, ours / libgcrypt", kOursBlowfish, kGcryptBlowfish, 0.8),
    AddRatio("Blowfish-CBC decrypt, ours / OpenSSL", kOursBlowfish, kOpenSslBlowfish),
    AddRatio("Twofish-CBC decrypt, ours / libgcrypt", kOursTwofish, kGcryptTwofish, 0.8),
    AddRatio("Rijndael-256-CBC decrypt, AES-NI / OpenSSL with AES-NI", kRijndaelHardwareDecrypt,
             kOpenSslAes, 0.5),
    AddRatio("Rijndael-256-CBC decrypt, AES-NI / libgcrypt", kRijndaelHardwareDecrypt, kGcryptAes),
    AddRatio("MD5, ours / OpenSSL", kOursMd5, kOpenSslMd5, 0.9),
};

}  // namespace
}  // namespace kestrane::bench
