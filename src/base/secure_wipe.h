#pragma once
// Overwrites secret-bearing memory in a way the optimiser may not drop.
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kestrane {

// Fills n bytes at p with fill. Secrets are wiped with 0xFF throughout the system.
void SecureWipe(void* p, std::size_t n, std::uint8_t fill = 0xFF) noexcept;

template <class T>
void SecureWipeObject(T& object, std::uint8_t fill = 0xFF) noexcept {
  static_assert(std::is_trivially_copyable_v<T>, "only plain records can be wiped bytewise");
  SecureWipe(&object, sizeof(T), fill);
}

}  // namespace kestrane

#include <array>
#include <string>

namespace kestrane {

// A fixed run of secret bytes that is wiped with 0xFF when it goes out of scope.
template <std::size_t N>
struct SecretBytes {
  std::array<std::uint8_t, N> Bytes{};

  SecretBytes() = default;
  SecretBytes(const SecretBytes&) = default;
  SecretBytes& operator=(const SecretBytes&) = default;
  ~SecretBytes() { SecureWipe(Bytes.data(), N); }

  static constexpr std::size_t size() noexcept { return N; }
  std::uint8_t* data() noexcept { return Bytes.data(); }
  const std::uint8_t* data() const noexcept { return Bytes.data(); }
  std::uint8_t& operator[](std::size_t i) noexcept { return Bytes[i]; }
  const std::uint8_t& operator[](std::size_t i) const noexcept { return Bytes[i]; }
  bool operator==(const SecretBytes&) const = default;
};

// Wipes a string's characters (a password, key text) before it is released.
template <class String>
void SecureWipeString(String& s) noexcept {
  SecureWipe(s.data(), s.size() * sizeof(s[0]));
  s.clear();
}

// A string wiped when it goes out of scope (a password as typed or read).
struct SecretString {
  std::string Value;
  SecretString() = default;
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  ~SecretString() { SecureWipeString(Value); }
};

}  // namespace kestrane
