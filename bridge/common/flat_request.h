// A request read in one pass, without a tree of values, when it has the form the page's
// requests mostly have: one JSON object whose members are texts, integers, true, false or
// null.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wd::bridge {

class FlatRequest {
 public:
  enum class Type : uint8_t { kString, kLiteral, kNull };
  struct Member {
    std::string_view name;
    // A string's characters; a number, true or false as its JSON text, which is also the
    // text MemberText gives for it; "null" for null.
    std::string_view value;
    Type type;
    // The member's own text in the request, from its name's quote to the end of its value.
    std::string_view source;
    // `source` is the text every form of JSON text (base::JsonEscapes) writes for the
    // member: no white space, and a name and a string value of printable ASCII other than
    // `"`, `\` and `/`, without escapes.
    bool verbatim;
    // The place of `name` among the names the reader was given, or their number.
    size_t place;
  };

  FlatRequest() = default;
  // A reader that finds the places of these names (at most 64, each once) as it reads; it
  // tries the place after the last one found first.
  explicit FlatRequest(std::span<const std::string_view> names);
  // Its views point into itself.
  FlatRequest(const FlatRequest&) = delete;
  FlatRequest& operator=(const FlatRequest&) = delete;

  // Reads `text` when it is exactly one object (white space around it allowed) whose members
  // each have a name of their own and a value that is a string, an integer that fits 64 bits
  // (not -0), true, false or null, in valid UTF-8 without the escape of a lone surrogate.
  // Any other text gives false: ReadLenient reads it. Where this reads a text, ReadLenient
  // reads an object with the same members in the same order. The views point into `text`,
  // which must outlive this object, or into this object.
  bool Read(std::string_view text);

  const std::vector<Member>& Members() const { return members_; }

 private:
  // The string at `at` (its quote); `at` moves past it. `plain`: printable ASCII other than
  // `"`, `\` and `/`, without escapes.
  bool ReadString(std::string_view text, size_t& at, std::string_view& value, bool& plain);
  // The same for a string from `start` that is not plain from `at` on.
  bool ReadOtherString(std::string_view text, size_t start, size_t& at, std::string_view& value,
                       bool& plain);
  size_t PlaceOf(std::string_view name, size_t& next) const;
  // Whether two of the members whose names are not among names_ have the same name.
  bool HasRepeatedOtherName() const;

  std::span<const std::string_view> names_;
  std::vector<Member> members_;
  // The strings that held escapes, decoded; never reallocated while a text is read.
  std::string decoded_;
};

}  // namespace wd::bridge
