#pragma once
// The encrypted test files and their manifest (tests/data/fixtures).
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "json.h"
#include "memory_stream.h"

namespace kestrane::testing {

inline std::string FixturePath(const std::string& name) {
  return std::string(KESTRANE_TEST_DATA_DIR) + "/fixtures/" + name;
}

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::string HexToText(const std::string& hex) {
  std::string s;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    s += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return s;
}

struct Fixture {
  std::string Name;
  std::string Password;  // the bytes as typed
  std::uint8_t Algorithm = 0;
  int Version = 0;
  bool Trailer = false;
  std::string What;  // expected.what for failures, empty otherwise
  // The encrypted stream: the whole file, or a package's payload.
  std::int64_t StreamOffset = 0;
  std::int64_t StreamSize = 0;
  // The engine's outcome; absent when the stream is not decrypted at all.
  std::optional<std::int32_t> Code;
  std::int64_t PlainSize = 0;
  std::string PlainSha256;
};

inline const std::vector<Fixture>& Fixtures() {
  static const std::vector<Fixture> all = [] {
    const Bytes text = ReadFileBytes(FixturePath("manifest.json"));
    const Json manifest = Json::Parse(std::string(text.begin(), text.end()));
    std::vector<Fixture> out;
    for (const Json& e : manifest["entries"].Items) {
      Fixture f;
      f.Name = e["name"].Text;
      f.Password = HexToText(e["password"].Text);
      f.Algorithm = std::uint8_t(e["algorithm_byte"].Int());
      f.Version = int(e["version"].Int());
      f.Trailer = e["trailer"].Boolean;
      f.What = e["expected"]["what"].Text;
      f.StreamSize = e["size"].Int();
      const Json& package = e["package"];
      // A package whose header is not found is decrypted as one whole stream.
      if (!package.IsNull() && f.What != "not-a-package") {
        f.StreamOffset = package["payload_offset"].Int();
        f.StreamSize = package["payload_size"].Int();
      }
      const Json& engine = e["engine"];
      if (!engine.IsNull()) {
        f.Code = std::int32_t(engine["code"].Int());
        f.PlainSize = engine["size"].Int();
        f.PlainSha256 = engine["sha256"].Text;
      }
      out.push_back(f);
    }
    return out;
  }();
  return all;
}

// The encrypted stream of a fixture, as the engine sees it.
inline Bytes FixtureStream(const Fixture& f) {
  const Bytes file = ReadFileBytes(FixturePath(f.Name));
  return Bytes(file.begin() + f.StreamOffset, file.begin() + f.StreamOffset + f.StreamSize);
}

}  // namespace kestrane::testing
