/*
 * Reads the page's request and the server's reply into ordered JSON values, writes report values
 * as compact text, and computes the figures of a progress report. Text is first made valid UTF-8
 * and checked for nesting depth; nlohmann then parses it without throwing, and a parse error shows
 * as a discarded value. The progress arithmetic runs in 128-bit integers, so products such as
 * count * 10000 or (max - n) * t do not overflow 64 bits.
 */
#include "report_text.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/common/common.h"
#include "platform/base/json_text.h"
#include "platform/base/text.h"

namespace wd::core {
namespace {

using I128 = __int128;

// The depth is checked before parsing, so text nested deeper than kMaxReportDepth never reaches
// the parser; with exceptions off, bad text gives a discarded value and false.
bool ParseJson(std::string_view text, ReportObject& out) {
  if (!base::JsonDepthWithin(text, kMaxReportDepth)) return false;
  out = ReportObject::parse(text, nullptr, false);
  return !out.is_discarded();
}

std::string_view TrimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// a / b to the nearest integer, halves to the even neighbour; a >= 0, b > 0.
int64_t DivideHalfEven(I128 a, I128 b) {
  I128 q = a / b;
  const I128 r2 = (a % b) * 2;
  if (r2 > b || (r2 == b && (q & 1) != 0)) ++q;
  return static_cast<int64_t>(q);
}

// Worked values: count 1, max 3 gives (10000 + 1) / 3 = 3333, so "33.33%"; count 1, max 2000 gives
// 11000 / 2000 = 5, so frac 5 is padded to "0.05%".
std::string PercentText(int64_t count, int64_t max) {
  if (max <= 0 || count <= 0) return "0.00%";
  // Hundredths of a percent, rounded half up on the exact quotient.
  const I128 hundredths = (static_cast<I128>(count) * 10000 + max / 2) / max;
  const auto whole = static_cast<int64_t>(hundredths / 100);
  const auto frac = static_cast<int>(hundredths % 100);
  return std::to_string(whole) + (frac < 10 ? ".0" : ".") + std::to_string(frac) + "%";
}

}  // namespace

ReportObject ParseRequest(std::string_view text) {
  ReportObject value;
  if (!ParseJson(base::ToValidUtf8(text), value) || !value.is_object())
    return ReportObject::object();
  return value;
}

ReportObject ParseReply(std::string_view text) {
  const std::string valid = base::ToValidUtf8(text);
  const std::string_view trimmed = TrimSpace(valid);
  if (trimmed.empty()) return nullptr;
  ReportObject value;
  if (ParseJson(trimmed, value)) return value;
  // Text that is no JSON is judged by its first byte: "OK" becomes the string "OK", while "<html>"
  // or "404" becomes null.
  const auto first = static_cast<unsigned char>(trimmed.front());
  const bool wordLike = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') ||
                        first == '_' || first == '$' || first >= 0x80;
  if (wordLike) return std::string(trimmed);
  return nullptr;
}

std::string ReportJsonText(const ReportObject& value) {
  return base::JsonText(value, base::JsonEscapes::kMinimal);
}

// Example: count 500000, max 1000000 and 2000 ms give a speed of 250000 bytes per second and a
// remain of 500000 * 2000 / 500000000 = 2 seconds. A negative count counts as 0 for speed and
// remain, though currsize still shows it as given.
ProgressFigures MakeProgressFigures(int64_t count, int64_t max, uint32_t elapsedMs) {
  const int64_t t = std::max<int64_t>(elapsedMs, 1);
  const int64_t n = std::max<int64_t>(count, 0);
  ProgressFigures f;
  f.currsize = SizeText(count);
  f.filesize = SizeText(max);
  f.percent = PercentText(count, max);
  f.speed = SizeText(DivideHalfEven(static_cast<I128>(n) * 1000, t)) + "/s";
  // remain = (max - n) / (n * 1000 / t) = (max - n) * t / (n * 1000)
  if (n == 0 || max <= n) {
    f.remain = SecondsText(0);
  } else {
    f.remain =
        SecondsText(DivideHalfEven(static_cast<I128>(max - n) * t, static_cast<I128>(n) * 1000));
  }
  return f;
}

}  // namespace wd::core
