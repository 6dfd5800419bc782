// Feeds arbitrary text to the bridge's request reader as an operation gets it, and reads
// every member of the request the ways operations do. The answer must be one JSON object in
// valid UTF-8 without control characters that reads back and writes again to the same text,
// and its ASCII form must be plain ASCII that reads as the same object. Where the one-pass
// reader reads the text, its answer is the same as the lenient reader's.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/common/answer_text.h"
#include "bridge/common/flat_request.h"
#include "platform/base/errors.h"
#include "platform/base/json_text.h"
#include "platform/base/text.h"

namespace {

using wd::bridge::Json;

void ReadMembers(Json& result, const Json& request) {
  size_t count = 0;
  for (const auto& member : request.items()) {
    const char* key = member.key().c_str();
    result["text"] = wd::bridge::MemberText(request, key);
    try {
      result["int"] = wd::bridge::MemberInt(request, key);
    } catch (const wd::base::Error&) {
    }
    try {
      result["bool"] = wd::bridge::MemberBool(request, key);
    } catch (const wd::base::Error&) {
    }
    ++count;
  }
  result["errcode"] = 0;
  result["members"] = count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string answer = wd::bridge::ResultObject(text, [](Json& result, const Json& request) {
    if (!request.is_object()) throw wd::base::Error("not an object");
    ReadMembers(result, request);
  });
  // Valid UTF-8 without control characters, and in its ASCII form plain ASCII that says the same.
  if (!wd::base::IsValidUtf8(answer)) std::abort();
  for (const char c : answer) {
    if (static_cast<unsigned char>(c) < 32) std::abort();
  }
  const std::string ascii = wd::base::AsciiJsonText(answer);
  for (const char c : ascii) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte > 127) std::abort();
  }
  const Json back = Json::parse(answer, nullptr, /*allow_exceptions=*/false);
  if (back.is_discarded() || !back.is_object() || !back.contains("_data")) std::abort();
  if (wd::bridge::AnswerText(back) != answer) std::abort();
  if (Json::parse(ascii, nullptr, /*allow_exceptions=*/false) != back) std::abort();

  wd::bridge::FlatRequest flat;
  if (flat.Read(text)) {
    const std::string tree =
        wd::bridge::ResultObject(text, [](Json& result, const Json&) { result["errcode"] = 0; });
    if (wd::bridge::ResultObject(flat, [] {}) != tree) std::abort();
  }
  return 0;
}
