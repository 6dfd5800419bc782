// Round-trip times of the page bridge in a real page under a display, beside WebKitGTK's
// script-message-handler route that other shells use, in one page and one run, and the time a
// large answer (300,000 rows) takes from the client to the page's callback. Prints p50 and
// p99 of each (scripts/bench bridge_bench [calls]).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/browser/jvapi.h"
#include "bridge/common/answer_text.h"
#include "core/common/common.h"
#include "platform/engine/browser.h"
#include "platform/engine/engine_app.h"
#include "tests/support/http_server.h"

namespace {

using wd::engine::Browser;

class BenchClient : public wd::engine::BrowserClient {
 public:
  bool OnProcessMessageReceived(Browser& browser, const wd::engine::ProcessMessage& message,
                                std::unique_ptr<wd::engine::ProcessMessageReply>) override {
    return wd::bridge::TJVApi::handleProcessMessageReceived(browser, message);
  }
};

WebKitWebView* FindView(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
    found = FindView(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  return found;
}

// A selSQL answer of `rows` rows, as the operation writes it; each `round` gives another text
// (the script engine keeps what it compiled for a script it has seen).
std::string LargeAnswer(int rows, int round) {
  wd::bridge::Json content = wd::bridge::Json::array();
  for (int i = 1; i <= rows; ++i)
    content.push_back({{"i", std::to_string(i)}, {"name", "行 " + std::to_string(i)}});
  return wd::bridge::AnswerText({{"_data", {{"sqls", {"select " + std::to_string(round)}}}},
                                 {"errcode", 0},
                                 {"content", std::move(content)}});
}

constexpr int kLargeRows = 300000;
constexpr int kLargeRounds = 3;

struct Run {
  Browser* browser = nullptr;
  WebKitWebView* view = nullptr;
  GMainLoop* loop = nullptr;
  nlohmann::json result;
  // Large answers, in turns: the bridge's callback (a string parsed on the page's side), then
  // the same answer as an object literal in the script (how the callback used to get it).
  int largeSent = 0;
  std::size_t largeSize = 0;
  gint64 largeStart = 0;
  std::vector<double> parsed, literal;

  void SendLarge() {
    const std::string large = LargeAnswer(kLargeRows, largeSent);
    largeSize = large.size();
    largeStart = g_get_monotonic_time();
    if (largeSent++ % 2 == 0) {
      browser->SendProcessMessage({"selSQL", {large}});
    } else {
      const std::string script = "$jvapi.currCallBack(" + large + ");";
      webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  }
  void LargeArrived() {
    const double ms = (g_get_monotonic_time() - largeStart) / 1000.0;
    (largeSent % 2 == 1 ? parsed : literal).push_back(ms);
    if (largeSent < 2 * kLargeRounds) {
      SendLarge();
    } else {
      g_main_loop_quit(loop);
    }
  }
};

void Print(const char* name, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) {
    return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))];
  };
  std::printf("%-34s n=%zu  p50 %.3f ms  p99 %.3f ms  mean %.3f ms\n", name, ms.size(), at(0.50),
              at(0.99), [&] {
                double s = 0;
                for (double v : ms) s += v;
                return s / ms.size();
              }());
}

double Percentile(std::vector<double> ms, double q) {
  std::sort(ms.begin(), ms.end());
  return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;

  wd::test::LocalHttpServer server;
  server.Routes().set_mount_point("/", WD_BENCH_PAGES_DIR);
  // A cross-origin isolated page gets a finer performance.now() than whole milliseconds.
  server.Routes().set_default_headers({{"Cross-Origin-Opener-Policy", "same-origin"},
                                       {"Cross-Origin-Embedder-Policy", "require-corp"}});
  if (!server.Start()) {
    std::fprintf(stderr, "bridge_bench: cannot listen\n");
    return 1;
  }
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.Port());

  wd::core::SetExeDir(WD_APP_DIR);
  wd::engine::EngineSettings settings;
  settings.programFolder = wd::core::ExeDir();
  settings.extensionFolder = settings.programFolder + "webext";
  settings.serviceOrigin = origin;
  wd::engine::EngineApp engine(settings);

  BenchClient client;
  std::unique_ptr<Browser> browser = Browser::Create(engine, client);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), browser->Widget());
  gtk_widget_show_all(window);

  Run run;
  run.browser = browser.get();
  run.view = FindView(browser->Widget());
  run.loop = g_main_loop_new(nullptr, FALSE);
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(run.view);
  webkit_user_content_manager_register_script_message_handler(manager, "bench");
  g_signal_connect(
      manager, "script-message-received::bench",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* js, gpointer data) {
        auto* run = static_cast<Run*>(data);
        char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(js));
        const std::string value = text;
        g_free(text);
        if (value.size() > 16 && value.front() == '{') {
          run->result = nlohmann::json::parse(value);
          run->SendLarge();
          return;
        }
        if (value == "large " + std::to_string(kLargeRows)) {
          run->LargeArrived();
          return;
        }
        // The same work as the bridge's answer: the digest, then a script call.
        const std::string script =
            "benchReply(" + wd::bridge::JsStringLiteral(wd::core::Md5HexText(value)) + ");";
        webkit_web_view_evaluate_javascript(run->view, script.c_str(), -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      }),
      &run);

  browser->LoadURL(origin + "/bench.html?calls=" + std::to_string(calls));
  g_timeout_add_seconds(
      600,
      +[](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      run.loop);
  g_main_loop_run(run.loop);
  if (run.result.is_null() || run.literal.size() < kLargeRounds) {
    std::fprintf(stderr, "bridge_bench: the page did not finish\n");
    return 1;
  }
  const auto async = run.result["async"].get<std::vector<double>>();
  const auto baseline = run.result["baseline"].get<std::vector<double>>();
  Print("bridge async (jvapi.MD5)", async);
  Print("script-message-handler + evaluate", baseline);
  Print("bridge sync (getTypeAddressAsync)", run.result["sync"].get<std::vector<double>>());
  std::printf("async / baseline: p50 %.2f  p99 %.2f\n",
              Percentile(async, 0.5) / Percentile(baseline, 0.5),
              Percentile(async, 0.99) / Percentile(baseline, 0.99));
  std::printf("large answer: %d rows, %.1f MB\n", kLargeRows, run.largeSize / 1e6);
  Print("large answer, string + JSON.parse", run.parsed);
  Print("large answer, object literal", run.literal);
  std::printf("literal / parsed: p50 %.1f\n",
              Percentile(run.literal, 0.5) / Percentile(run.parsed, 0.5));
  browser.reset();
  gtk_widget_destroy(window);
  g_main_loop_unref(run.loop);
  return 0;
}
