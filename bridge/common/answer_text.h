// The texts that travel between the page and the client: the answer writer, the request reader
// and the result object most operations answer with.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace wd::bridge {

using Json = nlohmann::ordered_json;

// Compact JSON text of an answer the page parses (an object answer reaches the callback as an
// object): `"` `\` `/` get a backslash, \b \t \n \f \r their short escapes, other characters
// below 32 \u00XX; characters from 128 up stand as they are, in valid UTF-8 (invalid UTF-8 in
// strings becomes U+FFFD). Non-finite numbers are null.
std::string AnswerText(const Json& value);
// The same in plain ASCII, every character from 128 up as \uXXXX (lower-case hex, UTF-16
// units): the form of text the page gets as a string (the local functions' answers,
// base::AsciiJsonText) and of values written into page scripts.
std::string AsciiAnswerText(const Json& value);

// The first complete JSON value of `text` (what follows it is ignored); null when the text
// does not begin with one. The escape of a lone surrogate reads as U+FFFD.
Json ReadLenient(const std::string& text);

// The operation's work on the result object: set "errcode" and its own members; throw for a
// failure whose message becomes "errmsg".
using ResultBody = std::function<void(Json& result, const Json& request)>;

// The result-object convention: "_data" = the request read leniently, then `body`; an
// exception from `body` sets "errcode" 1 and "errmsg" to its message, members set before it
// stay. Answers the result's AnswerText.
std::string ResultObject(const std::string& data, const ResultBody& body);

class FlatRequest;

// The same for a request FlatRequest read, written straight from its members, for an
// operation whose result has no members of its own: "errcode" 0 when `body` returns, 1 and
// "errmsg" when it throws. The text is the one the other form writes for the request's text.
std::string ResultObject(const FlatRequest& request, const std::function<void()>& body);

}  // namespace wd::bridge

namespace wd::bridge {

// Request members. A request that is not a JSON object is an error (its operation answers
// "errcode" 1); a missing or null member reads as "", 0 or false.
// Text: strings as they are, numbers and Booleans as their JSON text, arrays and objects as
// their compact JSON text.
std::string MemberText(const Json& request, const char* key);
// Integers, whole floats and integer texts; anything else is an error.
int64_t MemberInt(const Json& request, const char* key);
// Booleans, numbers (0 is false) and Boolean texts (base::BooleanText); anything else is an
// error.
bool MemberBool(const Json& request, const char* key);

}  // namespace wd::bridge
