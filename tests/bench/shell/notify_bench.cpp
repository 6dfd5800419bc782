// The notification popup with many chats: one paint, and what a flood of notices with distinct
// avatar addresses costs in threads and resident memory.
//   scripts/bench notify_bench
// PaintMsgList/<chats>: the time of one paint of the popup shown inside a 1280 x 1000 work area
// (the counter "rows" says how many rows it lays out). Notices/1000: the threads of the process
// while every fetch waits on the server ("threads_added"), and the resident memory then and
// after every picture has arrived ("rss_added_kb", "rss_after_kb", against the start).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <httplib.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/ui/application.h"
#include "shell/msg_notify_form.h"
#include "tests/support/http_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/picture_bytes.h"
#include "tests/support/process_tree.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace wd;
using namespace std::chrono_literals;

bool Display() {
  static const bool ok = ui::Application::Instance().Initialize(nullptr, nullptr);
  return ok;
}

std::string Notice(int i, const std::string& avatar = {}) {
  return R"({"realid":"c)" + std::to_string(i) + R"(","_nodename":"会话)" + std::to_string(i) +
         R"(","qty":)" + std::to_string(i % 120 + 1) + R"(,"_nodeavatar":")" + avatar + R"("})";
}

void PaintMsgList(benchmark::State& state) {
  if (!Display()) return state.SkipWithError("no display");
  shell::TqnMsgNotifyForm popup(std::string(WD_APP_DIR) + "/");
  popup.SetTaskbarForTest({shell::TaskbarEdge::kBottom, {0, 1000, 1280, 1024}}, {0, 0, 1280, 1000});
  for (int i = 0; i < state.range(0); ++i) popup.AddMsg(Notice(i));
  popup.PopupAt(640, 1000);
  for (auto _ : state) benchmark::DoNotOptimize(popup.PaintMsgList());
  state.counters["rows"] = static_cast<double>(popup.Model().VisibleRows());
  popup.Close();
}
BENCHMARK(PaintMsgList)->Arg(20)->Arg(600)->Arg(5000)->Unit(benchmark::kMillisecond);

long RssKb() { return test::ReadTreeProcess(::getpid()).rssKb; }

void Notices(benchmark::State& state) {
  if (!Display()) return state.SkipWithError("no display");
  const int notices = static_cast<int>(state.range(0));
  const std::string png = test::PngBytes(36, 36);
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int running = 0;
  } gate;
  test::LocalHttpServer server;
  server.Routes().Get(R"(/a/(\d+)\.png)", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(gate.mutex);
    ++gate.running;
    gate.changed.notify_all();
    gate.changed.wait_for(lock, 60s, [&] { return gate.open; });
    --gate.running;
    res.set_content(png, "image/png");
  });
  if (!server.Start()) return state.SkipWithError("no server");
  for (auto _ : state) {
    test::TempDir dir;
    const long rssBefore = RssKb();
    const size_t threadsBefore = test::ThreadCount();
    {
      shell::TqnMsgNotifyForm popup(dir.Path().string() + "/");
      for (int i = 0; i < notices; ++i)
        popup.AddMsg(Notice(i, server.Url("/a/" + std::to_string(i) + ".png")));
      {
        std::unique_lock lock(gate.mutex);
        gate.changed.wait_for(lock, 30s, [&] { return gate.running >= 4; });
      }
      // What a flood holds while the fetches wait.
      state.counters["threads_added"] = static_cast<double>(test::ThreadCount() - threadsBefore);
      state.counters["rss_added_kb"] = static_cast<double>(RssKb() - rssBefore);
      {
        const std::lock_guard lock(gate.mutex);
        gate.open = true;
        gate.changed.notify_all();
      }
      const bool all = test::RunUntil(
          [&] {
            for (const shell::MsgEntry& entry : popup.Model().Entries()) {
              if (shell::EntryText(*entry, "disavatar").rfind("http://", 0) == 0) return false;
            }
            return true;
          },
          120s);
      if (!all) state.SkipWithError("not every picture arrived");
    }
    test::RunFor(200ms);
    state.counters["rss_after_kb"] = static_cast<double>(RssKb() - rssBefore);
  }
}
BENCHMARK(Notices)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
