#include "bridge/common/answer_text.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <optional>

#include <nlohmann/json.hpp>

#include "bridge/common/flat_request.h"
#include "platform/base/errors.h"
#include "platform/base/json_text.h"
#include "platform/base/text.h"

namespace wd::bridge {

namespace {

constexpr base::JsonEscapes kAnswerEscapes = base::JsonEscapes::kUtf8;

}  // namespace

std::string AnswerText(const Json& value) { return base::JsonText(value, kAnswerEscapes); }

std::string AsciiAnswerText(const Json& value) {
  return base::JsonText(value, base::JsonEscapes::kAscii);
}

Json ReadLenient(const std::string& text) {
  // A page's text cut inside a surrogate pair holds the escape of a lone surrogate, which the
  // library refuses: it reads as U+FFFD.
  if (std::optional<std::string> mended = base::LoneSurrogateEscapesReplaced(text))
    return ReadLenient(*mended);
  // Deep values would recurse when they are written back.
  if (!base::JsonDepthWithin(text)) return nullptr;
  Json value;
  nlohmann::detail::json_sax_dom_parser<Json> builder(value, /*allow_exceptions=*/false);
  // Not strict: the reader stops after the first complete value.
  if (!Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, /*strict=*/false) ||
      value.is_discarded()) {
    return nullptr;
  }
  return value;
}

std::string ResultObject(const std::string& data, const ResultBody& body) {
  Json result = Json::object();
  Json request;
  try {
    request = ReadLenient(data);
    // "_data" comes first; the request moves into its place after the body has read it, so a
    // large request is never copied.
    result["_data"] = nullptr;
    body(result, request);
  } catch (const std::exception& e) {
    result["errcode"] = 1;
    result["errmsg"] = base::ToValidUtf8(e.what());
  }
  if (auto place = result.find("_data"); place != result.end()) *place = std::move(request);
  return AnswerText(result);
}

std::string ResultObject(const FlatRequest& request, const std::function<void()>& body) {
  std::optional<std::string> failure;
  try {
    body();
  } catch (const std::exception& e) {
    failure = base::ToValidUtf8(e.what());
  }
  size_t size = 64;
  for (const FlatRequest::Member& member : request.Members()) size += member.source.size() + 1;
  std::string answer;
  answer.reserve(size);
  answer += R"({"_data":{)";
  // Members that stand as they are copied in runs, with the commas between them; the others
  // written as AnswerText writes them.
  std::string_view run;
  bool first = true;
  for (const FlatRequest::Member& member : request.Members()) {
    if (member.verbatim && !run.empty() && member.source.data() == run.data() + run.size() + 1) {
      run = std::string_view(run.data(), run.size() + 1 + member.source.size());
      continue;
    }
    answer += run;
    run = {};
    if (!first) answer += ',';
    first = false;
    if (member.verbatim) {
      run = member.source;
      continue;
    }
    base::AppendJsonString(answer, member.name, kAnswerEscapes);
    answer += ':';
    if (member.type == FlatRequest::Type::kString) {
      base::AppendJsonString(answer, member.value, kAnswerEscapes);
    } else {
      answer += member.value;
    }
  }
  answer += run;
  if (!failure) return answer += R"(},"errcode":0})";
  answer += R"(},"errcode":1,"errmsg":)";
  base::AppendJsonString(answer, *failure, kAnswerEscapes);
  return answer += '}';
}

}  // namespace wd::bridge

namespace wd::bridge {

namespace {

void RequireObject(const Json& request) {
  if (!request.is_object()) throw base::Error("请求不是JSON对象");
}

// The member, or null when it is missing.
const Json& Member(const Json& request, const char* key) {
  static const Json kNull;
  RequireObject(request);
  const auto found = request.find(key);
  return found != request.end() ? *found : kNull;
}

base::Error NotA(const char* what, const char* key) {
  return base::Error(std::string("\"") + key + "\" is not " + what);
}

}  // namespace

std::string MemberText(const Json& request, const char* key) {
  RequireObject(request);
  return base::JsonMemberText(request, key);
}

int64_t MemberInt(const Json& request, const char* key) {
  const Json& value = Member(request, key);
  if (value.is_null()) return 0;
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::trunc(number) == number && std::fabs(number) < 9.2e18)
      return static_cast<int64_t>(number);
  }
  if (value.is_string()) {
    int64_t number = 0;
    const std::string& text = value.get_ref<const std::string&>();
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return number;
  }
  throw NotA("an integer", key);
}

bool MemberBool(const Json& request, const char* key) {
  const Json& value = Member(request, key);
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) return base::BooleanText(value.get_ref<const std::string&>());
  throw NotA("a Boolean", key);
}

}  // namespace wd::bridge
