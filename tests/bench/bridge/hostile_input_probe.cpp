// Measures by hand what one large or hostile request costs the browser process: the peak
// resident memory and the longest time the GTK main loop went without running. Not a test:
//   hostile_input_probe files-data PATH          getFilesData of a file
//   hostile_input_probe save-base64 BYTES        saveBase64ToFile of that many bytes
//   hostile_input_probe common-fun BYTES         CommonFunHandle of a text that long
//   hostile_input_probe clipboard                getClipboardValue of what another client owns
//   hostile_input_probe decode PATH              decodes a picture file as the viewer does
// Prints one line: the answer's errcode and length, the longest stall and VmHWM.
#include <glib.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/browser/jvapi.h"
#include "bridge/common/answer_text.h"
#include "bridge/common/main_window_link.h"
#include "bridge/common/reply.h"
#include "core/common/common.h"
#include "platform/base/file.h"
#include "platform/base/picture.h"

namespace {

using Clock = std::chrono::steady_clock;

// A page that drops its scripts, linked while it lives.
class NoWindow final : public wd::bridge::MainPage {
 public:
  wd::os::Handle WindowHandle() const override { return 0; }
  void RunMainFrameScript(const std::string&) override {}

 private:
  const wd::bridge::RolesLink link_{{.page = this}};
};

std::string VmHwm() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return line.substr(6);
  return "?";
}

Clock::time_point last;
Clock::duration longest{};

gboolean Beat(gpointer) {
  const auto now = Clock::now();
  if (now - last > longest) longest = now - last;
  last = now;
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  using wd::bridge::Json;
  if (argc < 2 || !gtk_init_check(&argc, &argv)) return 2;
  const std::string op = argv[1];
  gchar* tmp = g_dir_make_tmp("wd-probe-XXXXXX", nullptr);
  wd::core::SetExeDir(std::string(tmp) + "/");
  const NoWindow window;

  std::string name, request;
  if (op == "files-data" && argc == 3) {
    name = "getFilesData";
    request = wd::bridge::AnswerText(Json{{"filePath", argv[2]}});
  } else if (op == "save-base64" && argc == 3) {
    name = "saveBase64ToFile";
    const std::string bytes(std::strtoull(argv[2], nullptr, 10), 'x');
    request = wd::bridge::AnswerText(
        Json{{"filename", "probe.bin"}, {"base64", wd::core::BytesBase64(bytes)}});
  } else if (op == "common-fun" && argc == 3) {
    name = "CommonFunHandle";
    request =
        wd::bridge::AnswerText(Json{{"k", std::string(std::strtoull(argv[2], nullptr, 10), 'v')}});
  } else if (op == "decode" && argc == 3) {
    const auto began = Clock::now();
    std::string outcome = "decoded";
    try {
      wd::base::DecodePicture(wd::base::ReadFileBytes(argv[2]));
    } catch (const std::exception& e) {
      outcome = e.what();
    }
    std::printf(
        "decode: %s, took %lld ms, VmHWM%s\n", outcome.c_str(),
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count()),
        VmHwm().c_str());
    return 0;
  } else if (op == "clipboard") {
    name = "getClipboardValue";
    request = "{\"isReturnBase64\":true}";
  } else {
    return 2;
  }

  auto answer = std::make_shared<std::optional<std::string>>();
  class Target final : public wd::bridge::Reply::Target {
   public:
    explicit Target(std::shared_ptr<std::optional<std::string>> to) : to_(std::move(to)) {}
    void Send(std::string text) override { *to_ = std::move(text); }

   private:
    std::shared_ptr<std::optional<std::string>> to_;
  };
  last = Clock::now();
  g_timeout_add(2, &Beat, nullptr);
  // The request is dispatched from the main loop, as a page's message is.
  struct Start {
    std::string name, request;
    std::shared_ptr<std::optional<std::string>> answer;
  } start{name, std::move(request), answer};
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* s = static_cast<Start*>(data);
        wd::bridge::TJVApi::Dispatch(s->name, s->request,
                                     wd::bridge::Reply(std::make_unique<Target>(s->answer)));
        return G_SOURCE_REMOVE;
      },
      &start);
  const auto began = Clock::now();
  while (!answer->has_value() && Clock::now() - began < std::chrono::minutes(5))
    g_main_context_iteration(nullptr, TRUE);
  Beat(nullptr);  // a request answered inside its dispatch stalled the loop until now
  const auto took = Clock::now() - began;
  // PROBE_LINGER_S: the loop runs on after the answer (work that goes on after it counts).
  const char* linger = std::getenv("PROBE_LINGER_S");
  const auto lingerEnd =
      Clock::now() + std::chrono::seconds(linger != nullptr ? std::atoi(linger) : 0);
  while (Clock::now() < lingerEnd) g_main_context_iteration(nullptr, TRUE);
  std::string errcode = "none";
  if (answer->has_value()) {
    const Json parsed = Json::parse(**answer, nullptr, false);
    if (parsed.is_object() && parsed.contains("errcode")) errcode = parsed["errcode"].dump();
  }
  std::printf(
      "%s: errcode %s, answer %zu bytes, took %lld ms, longest stall %lld ms, VmHWM%s\n",
      name.c_str(), errcode.c_str(), answer->has_value() ? (*answer)->size() : 0,
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()),
      VmHwm().c_str());
  std::error_code ec;
  std::filesystem::remove_all(tmp, ec);
  g_free(tmp);
  return 0;
}
