#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <utility>

namespace keepstow {

// A string literal that holds only ASCII, which reads the same in every code page. Checked
// while compiling: a literal with other bytes, or a pointer known only at run time (strerror,
// a path's c_str()), does not compile.
class AsciiLiteral {
 public:
  template <std::size_t N>
  consteval AsciiLiteral(const char (&literal)[N]) : text_(literal, N - 1) {  // NOLINT
    for (const char c : text_)
      if (static_cast<unsigned char>(c) >= 0x80) throw "not an ASCII literal";
  }
  constexpr std::string_view View() const { return text_; }

 private:
  std::string_view text_;
};

// An integer that prints as digits (a char or a bool would not).
template <typename T>
concept DecimalNumber = std::integral<T> && !std::same_as<T, char> && !std::same_as<T, bool>;

// Text in Windows-1251, the code page of the site list, the wire and every message the user
// sees. Kept apart from UTF-8 and from the file system's bytes by its type: it is made only
// from UTF-8 (Win1251FromUtf8), from bytes already known to be in the code page
// (FromListBytes), or from ASCII, and joins only with more of its own kind.
class Win1251Text {
 public:
  Win1251Text() = default;
  Win1251Text(AsciiLiteral literal) : bytes_(literal.View()) {}  // NOLINT: ASCII is the same
  // A number in decimal digits.
  template <DecimalNumber Number>
  explicit Win1251Text(Number number) : bytes_(std::to_string(number)) {}

  // Bytes read from the site list, or otherwise known to be Windows-1251 already.
  static Win1251Text FromListBytes(std::string bytes) {
    Win1251Text text;
    text.bytes_ = std::move(bytes);
    return text;
  }

  // A library's own English message (OpenSSL, SQLite): ASCII, the same in the code page. Any
  // other byte shows as "?", since its encoding is not known.
  static Win1251Text FromAscii(std::string_view text) {
    Win1251Text ascii;
    ascii.bytes_.reserve(text.size());
    for (const char c : text) ascii.bytes_ += static_cast<unsigned char>(c) < 0x80 ? c : '?';
    return ascii;
  }

  // The bytes, for the boundaries: the file, the wire, the codecs to Unicode.
  const std::string& Bytes() const& noexcept { return bytes_; }
  std::string Bytes() && noexcept { return std::move(bytes_); }
  bool Empty() const noexcept { return bytes_.empty(); }

  Win1251Text& operator+=(const Win1251Text& more) {
    bytes_ += more.bytes_;
    return *this;
  }
  Win1251Text& operator+=(AsciiLiteral more) {
    bytes_ += more.View();
    return *this;
  }
  friend Win1251Text operator+(Win1251Text text, const Win1251Text& more) {
    text += more;
    return text;
  }
  friend Win1251Text operator+(Win1251Text text, AsciiLiteral more) {
    text.bytes_ += more.View();
    return text;
  }
  friend Win1251Text operator+(AsciiLiteral text, const Win1251Text& more) {
    return Win1251Text(text) + more;
  }
  friend bool operator==(const Win1251Text&, const Win1251Text&) = default;

 private:
  std::string bytes_;
};

}  // namespace keepstow
