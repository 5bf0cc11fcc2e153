/*
 * Parses JSON text into a tree of Json values; each value holds one Kind and fills only the field
 * that kind uses. Parse drives a recursive descent. ParseValue picks a branch from the first
 * non-space character and calls itself for object members and array items. A single position index
 * is passed by reference through every helper, and each helper advances it past what it consumed.
 * Parse then allows only whitespace after the value.
 */
#pragma once
// A small JSON reader for the fixtures' manifest: enough of the format for data files we write
// ourselves (objects, arrays, strings with escapes, numbers, true, false, null).
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::testing {

struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object } Type = Kind::Null;
  bool Boolean = false;
  double Number = 0;
  std::string Text;
  std::vector<Json> Items;
  std::map<std::string, Json> Members;

  bool IsNull() const { return Type == Kind::Null; }
  // Missing keys, and any lookup on a non-object whose Members is empty, return one function-local
  // static null value, so lookups such as e["package"]["payload_size"] can be chained without
  // checks.
  const Json& operator[](const std::string& key) const {
    static const Json null;
    const auto it = Members.find(key);
    return it == Members.end() ? null : it->second;
  }
  // Truncates toward zero, so 3.9 gives 3; a value that is not a number gives 0 because Number
  // defaults to 0.
  std::int64_t Int() const { return static_cast<std::int64_t>(Number); }

  static Json Parse(std::string_view text) {
    std::size_t pos = 0;
    Json v = ParseValue(text, pos);
    SkipSpace(text, pos);
    if (pos != text.size()) throw std::runtime_error("JSON: trailing characters");
    return v;
  }

 private:
  static void SkipSpace(std::string_view t, std::size_t& p) {
    while (p < t.size() && (t[p] == ' ' || t[p] == '\n' || t[p] == '\r' || t[p] == '\t')) ++p;
  }
  // Compares the next word.size() characters; substr clamps at the end of the text, so a short
  // remainder fails the comparison instead of reading past it.
  static void Expect(std::string_view t, std::size_t& p, std::string_view word) {
    if (t.substr(p, word.size()) != word) throw std::runtime_error("JSON: unexpected text");
    p += word.size();
  }
  // Encodes a code point of up to 16 bits as one to three UTF-8 bytes; for example 0xE9 lies
  // between 0x80 and 0x800 and becomes 0xC3 0xA9.
  static void AppendUtf8(std::string& s, unsigned c) {
    if (c < 0x80) {
      s += char(c);
    } else if (c < 0x800) {
      s += char(0xC0 | c >> 6);
      s += char(0x80 | (c & 0x3F));
    } else {
      s += char(0xE0 | c >> 12);
      s += char(0x80 | ((c >> 6) & 0x3F));
      s += char(0x80 | (c & 0x3F));
    }
  }
  static std::string ParseString(std::string_view t, std::size_t& p) {
    Expect(t, p, "\"");
    std::string s;
    while (p < t.size() && t[p] != '"') {
      char c = t[p++];
      if (c != '\\') {
        s += c;
        continue;
      }
      // A backslash as the last character leaves the loop, and the closing Expect then throws.
      if (p >= t.size()) break;
      c = t[p++];
      switch (c) {
        case 'n':
          s += '\n';
          break;
        case 't':
          s += '\t';
          break;
        case 'r':
          s += '\r';
          break;
        case 'b':
          s += '\b';
          break;
        case 'f':
          s += '\f';
          break;
        case 'u':
          AppendUtf8(s, unsigned(std::strtoul(std::string(t.substr(p, 4)).c_str(), nullptr, 16)));
          p += 4;
          break;
        default:
          s += c;
      }
    }
    Expect(t, p, "\"");
    return s;
  }
  static Json ParseValue(std::string_view t, std::size_t& p) {
    SkipSpace(t, p);
    if (p >= t.size()) throw std::runtime_error("JSON: unexpected end");
    Json v;
    const char c = t[p];
    if (c == '{') {
      v.Type = Kind::Object;
      ++p;
      SkipSpace(t, p);
      if (p < t.size() && t[p] == '}') {
        ++p;
        return v;
      }
      for (;;) {
        SkipSpace(t, p);
        std::string key = ParseString(t, p);
        SkipSpace(t, p);
        Expect(t, p, ":");
        // Assigning by key means that when a key repeats, its last value is kept.
        v.Members[key] = ParseValue(t, p);
        SkipSpace(t, p);
        if (p < t.size() && t[p] == ',') {
          ++p;
          continue;
        }
        Expect(t, p, "}");
        return v;
      }
    }
    if (c == '[') {
      v.Type = Kind::Array;
      ++p;
      SkipSpace(t, p);
      if (p < t.size() && t[p] == ']') {
        ++p;
        return v;
      }
      for (;;) {
        v.Items.push_back(ParseValue(t, p));
        SkipSpace(t, p);
        if (p < t.size() && t[p] == ',') {
          ++p;
          continue;
        }
        Expect(t, p, "]");
        return v;
      }
    }
    if (c == '"') {
      v.Type = Kind::String;
      v.Text = ParseString(t, p);
      return v;
    }
    if (c == 't' || c == 'f') {
      v.Type = Kind::Bool;
      v.Boolean = c == 't';
      Expect(t, p, v.Boolean ? "true" : "false");
      return v;
    }
    if (c == 'n') {
      Expect(t, p, "null");
      return v;
    }
    v.Type = Kind::Number;
    // Copies at most 32 characters so strtod gets a terminated string, then advances by exactly
    // what strtod consumed; for example "12.5," moves the position by 4.
    const std::string rest(t.substr(p, 32));
    char* end = nullptr;
    v.Number = std::strtod(rest.c_str(), &end);
    // An end pointer equal to the start means strtod consumed no characters.
    if (end == rest.c_str()) throw std::runtime_error("JSON: bad number");
    p += std::size_t(end - rest.c_str());
    return v;
  }
};

}  // namespace kestrane::testing
