// Strings between the page's JavaScript and the bridge, whole: JavaScript strings are UTF-16
// and may hold NUL characters and lone surrogates, which JavaScriptCore's plain UTF-8
// conversion treats as the end of the text.
//
// Threads: the web process's main thread (the one of the values' context).
#pragma once

#include <string>
#include <string_view>

typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;
typedef const struct OpaqueJSContext* JSContextRef;
typedef const struct OpaqueJSValue* JSValueRef;

namespace wd::bridge {

// The text of a string value in UTF-8, all of it: NUL characters stay, a lone surrogate
// becomes U+FFFD. `length` is the string's length in UTF-16 units, as the page's script reads
// it.
std::string PageText(JSCValue* value, double length);

// Whether `utf8`, the engine's plain UTF-8 conversion of a string whose length in UTF-16 units
// is `length`, holds all of it: that conversion ends at a NUL character or a lone surrogate.
bool IsWholePageText(std::string_view utf8, double length);

// A new string value (a new reference) of valid UTF-8 text, NUL characters included.
JSCValue* NewPageString(JSCContext* context, std::string_view text);

// The same as a value of the engine's C interface, which takes the text's UTF-16 as it is:
// made here in one pass, several times cheaper than the engine's own conversion of UTF-8; a
// malformed sequence becomes U+FFFD. Valid while the caller's stack holds it.
JSValueRef NewPageStringValue(JSContextRef context, std::string_view text);

}  // namespace wd::bridge
