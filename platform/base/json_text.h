// Compact JSON text written by our own rules (the library's dump escapes differently), and a
// bound on the nesting of JSON text before it is read: reading and writing deep values
// recurses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace wd::base {

// Deepest nesting of arrays and objects the client reads from outside text.
inline constexpr int kMaxJsonDepth = 256;

// Whether the arrays and objects of `text` nest at most `limit` deep (strings are skipped).
bool JsonDepthWithin(std::string_view text, int limit = kMaxJsonDepth);

// Whether `text` is exactly one JSON value (white space around it allowed) nested at most
// kMaxJsonDepth deep: what a peer's text must be before it goes into a page script.
bool IsOneJsonValue(std::string_view text);

// The UTF-16 unit of the \u escape at `at` (its backslash), or none.
std::optional<char16_t> EscapedUnit(std::string_view text, size_t at);
inline bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// `text` with every \u escape of a lone surrogate (a high one not followed by the escape of a
// low one, or a low one alone) written as \ufffd, which the library's reader takes; none when
// `text` holds no such escape. JSON.stringify writes a text cut inside a pair that way.
std::optional<std::string> LoneSurrogateEscapesReplaced(std::string_view text);

enum class JsonEscapes {
  // Only `"`, `\` and characters below 32 (\b \t \n \f \r, else \u00XX); every other byte as
  // it stands, non-ASCII text included.
  kMinimal,
  // Plain ASCII: also `/` as "\/", and every character from 128 up as \uXXXX (lower-case hex
  // of its UTF-16 units; invalid UTF-8 becomes U+FFFD).
  kAscii,
  // The escapes of kAscii below 128; characters from 128 up stand as they are, in valid UTF-8
  // (invalid UTF-8 becomes U+FFFD).
  kUtf8,
};

// The text of a member of `object` as the page's values are read: a string as it is, other
// values as their compact JSON text (the library's escapes), a missing member or null as "".
std::string JsonMemberText(const nlohmann::ordered_json& object, const char* key);

// The Boolean value of a text: "true"/"false" in any case, or a number (0 false, any other
// true). Throws wd::base::Error "'<text>' is not a valid boolean value" otherwise.
bool BooleanText(std::string_view text);

// Appends "\uXXXX" with the lower-case hex digits of `unit`.
void AppendUnicodeEscape(std::string& out, char16_t unit);

// Compact JSON text: no white space between tokens; numbers, Booleans and null as the
// library writes them (locale-independent, non-finite numbers as null).
std::string JsonText(const nlohmann::ordered_json& value, JsonEscapes escapes);
// Appends `text` as a JSON string, quotes included.
void AppendJsonString(std::string& out, std::string_view text, JsonEscapes escapes);

// JSON text (kUtf8) in the form of kAscii: every character from 128 up becomes its \uXXXX
// escapes. Outside strings JSON text is ASCII, so nothing else changes; ASCII text comes back
// as it is, without a copy.
std::string AsciiJsonText(std::string text);

}  // namespace wd::base
