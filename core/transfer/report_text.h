// The texts of the transfer reports: reading the page's request and the server's reply as
// JSON, writing a report object, and the figures of a progress report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/json_text.h"

namespace wd::core {

using ReportObject = nlohmann::ordered_json;

// Deepest nesting of arrays and objects read from a request or a reply; deeper text counts
// as unparseable.
inline constexpr int kMaxReportDepth = base::kMaxJsonDepth;

// The request text as an object to build reports on; an empty object when the text is
// missing or no JSON object.
ReportObject ParseRequest(std::string_view text);

// The server's reply, read leniently: JSON as it stands; text that starts like a word
// (an ASCII letter, "_", "$" or any non-ASCII character) and is no JSON becomes a string
// value of the whole text without its surrounding white space; anything else, and an
// empty reply, is null.
ReportObject ParseReply(std::string_view text);

// Compact JSON. In strings and member names only the quotation mark, the reverse solidus
// and characters below 32 are escaped (\b \t \n \f \r, else \u00XX); every other byte is
// written as it stands, non-ASCII text included.
std::string ReportJsonText(const ReportObject& value);

// The keys of a progress report for `count` of `max` bytes after `elapsedMs` milliseconds
// (taken as at least 1).
struct ProgressFigures {
  std::string currsize;  // SizeText(count)
  std::string filesize;  // SizeText(max)
  std::string percent;   // count / max * 100 as "0.00%"; "0.00%" when max is 0
  std::string speed;     // SizeText(count * 1000 / t, halves to even) + "/s"
  std::string remain;  // SecondsText((max - count) / speed, halves to even); "00:00:00" at speed 0
};
ProgressFigures MakeProgressFigures(int64_t count, int64_t max, uint32_t elapsedMs);

}  // namespace wd::core
