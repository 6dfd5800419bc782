// Messages between the browser process and the web processes, shared by both sides: a name
// and string arguments, carried by a WebKitUserMessage whose parameters are a GVariant "aay"
// (byte strings: an argument arrives whole, NUL characters included), or, for a message of
// one text (the page's requests and their answers), "ay" (TextToVariant).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GVariant GVariant;

namespace wd::engine {

struct ProcessMessage {
  std::string name;
  std::vector<std::string> args;
};

// A received message whose name and arguments are views of the message's own data: valid
// while the message lives (for the length of the handler that gets it), never copied.
struct ProcessMessageView {
  std::string_view name;
  std::vector<std::string_view> args;
};

// A new floating GVariant "aay" of the arguments, which move into it (it owns them; their
// bytes are not copied).
GVariant* ArgsToVariant(std::vector<std::string> args);
// The arguments of an "aay" GVariant; empty for null or any other type.
std::vector<std::string> ArgsFromVariant(GVariant* value);
// The same as views of the GVariant's data, valid while it lives.
std::vector<std::string_view> ArgViews(GVariant* value);

// A new floating GVariant "ay" of one text, which moves into it uncopied, with a NUL after
// the text's end (not part of the text): the reader may use the text as a C string in place.
GVariant* TextToVariant(std::string text);
// The text of a TextToVariant GVariant, a view of its data followed by a NUL, valid while the
// GVariant lives; nullopt for null or any other type or shape.
std::optional<std::string_view> TextOfVariant(GVariant* value);

// The web process answers this message with the program folder and its process id.
inline constexpr char kProbeMessage[] = "wd.Probe";
// Argument 0 is a script the web process runs in the page's main frame, only while the
// document there is of the service's origin.
inline constexpr char kPageScriptMessage[] = "wd.PageScript";
// Argument 1 is a script the web process runs in the page's frame whose window name is
// argument 0 when that frame shows a document of the service's origin, or in the main frame
// (as kPageScriptMessage) when the page has no frame of that name.
inline constexpr char kFrameScriptMessage[] = "wd.FrameScript";

}  // namespace wd::engine
