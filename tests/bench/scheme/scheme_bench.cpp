// The longest time the GTK main thread is held while the "local" scheme lists a large folder
// in a real window. A 1 ms timer ticks on the main loop from the load's start to its end; the
// longest gap between two ticks is the stall. Each round loads the large folder and, as the
// baseline, a folder of ten entries; prints each round and the medians.
//
//   scripts/bench scheme_bench [--entries=100000] [--rounds=5]
#include <fcntl.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/browser.h"
#include "platform/engine/engine_app.h"
#include "viewtest/file_scheme.h"

namespace {

using wd::engine::Browser;

// loaded is set on the main frame's load end and also on its load error, so Load's wait ends even
// when the load fails. Subframe events are ignored.
class BenchClient : public wd::engine::BrowserClient {
 public:
  void OnLoadEnd(Browser&, bool isMainFrame, const std::string&, int) override {
    if (isMainFrame) loaded = true;
  }
  void OnLoadError(Browser&, bool isMainFrame, const wd::engine::LoadError&) override {
    if (isMainFrame) loaded = true;
  }
  bool loaded = false;
};

struct Ticks {
  gint64 last = 0;
  gint64 longest = 0;
};

// Records the gap since the previous tick, in microseconds. Returning G_SOURCE_CONTINUE keeps the
// timer running.
gboolean Tick(gpointer data) {
  auto* ticks = static_cast<Ticks*>(data);
  const gint64 now = g_get_monotonic_time();
  ticks->longest = std::max(ticks->longest, now - ticks->last);
  ticks->last = now;
  return G_SOURCE_CONTINUE;
}

struct Figures {
  double stallMs = 0;
  double loadMs = 0;
};

// ticks.last starts at start, so the first gap counts from the load's start. The loop blocks on
// the default main context, which is the same context the timer fires on, until the client sees
// the load finish.
Figures Load(Browser& browser, BenchClient& client, const std::string& url) {
  Ticks ticks;
  client.loaded = false;
  const gint64 start = g_get_monotonic_time();
  ticks.last = start;
  const guint timer = g_timeout_add(1, Tick, &ticks);
  browser.LoadURL(url);
  while (!client.loaded) g_main_context_iteration(nullptr, TRUE);
  const gint64 end = g_get_monotonic_time();
  g_source_remove(timer);
  // One more tick after the timer is removed counts the gap from the last tick to the end. For
  // example, ticks at 1, 2 and 3 ms followed by a 40 ms wait give a longest gap of 40000 µs.
  Tick(&ticks);
  // The gaps are in microseconds, so dividing by 1000 gives milliseconds.
  return {static_cast<double>(ticks.longest) / 1000.0, static_cast<double>(end - start) / 1000.0};
}

// A folder with `count` empty files.
std::filesystem::path MakeFolder(const std::filesystem::path& parent, const char* name, int count) {
  const std::filesystem::path folder = parent / name;
  std::filesystem::create_directory(folder);
  char file[64];
  for (int i = 0; i < count; ++i) {
    // Names are zero-padded to six digits, e.g. entry-000042.txt.
    std::snprintf(file, sizeof file, "entry-%06d.txt", i);
    const int fd = ::open((folder / file).c_str(), O_CREAT | O_WRONLY, 0644);
    // A file that fails to open is skipped, so the folder can hold fewer than count entries.
    if (fd >= 0) ::close(fd);
  }
  return folder;
}

// For an even count this picks the upper middle, e.g. index 2 of 4. It needs at least one value.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The first matching argument wins. std::atoi yields 0 for text that is not a number.
int IntOption(int argc, char** argv, const char* name, int fallback) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
      return std::atoi(argv[i] + prefix.size());
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = IntOption(argc, argv, "entries", 100000);
  // At least one round, so Median never gets an empty vector.
  const int rounds = std::max(1, IntOption(argc, argv, "rounds", 5));
  gtk_init(&argc, &argv);

  std::string pattern = (std::filesystem::temp_directory_path() / "scheme-bench-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in pattern's own buffer, and a failure ends the program with 1.
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path root = pattern;
  const std::string large = "local://c" + MakeFolder(root, "large", entries).string() + "/";
  const std::string small = "local://c" + MakeFolder(root, "small", 10).string() + "/";

  {
    // The engine, browser and window live in this block, so all are destroyed before the folder is
    // removed.
    wd::engine::EngineApp engine{wd::engine::EngineSettings{}};
    engine.RegisterLocalScheme(wd::viewtest::kLocalScheme,
                               [] { return std::make_unique<wd::viewtest::TFileScheme>(); });
    BenchClient client;
    std::unique_ptr<Browser> browser = Browser::Create(engine, client);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), browser->Widget());
    gtk_widget_show_all(window);
    // An untimed first load, so each timed round starts with a browser that has already loaded a
    // page.
    Load(*browser, client, "about:blank");

    std::printf("folder of %d entries, %d rounds (ms)\n", entries, rounds);
    std::vector<double> stalls, loads, baseStalls;
    for (int round = 0; round < rounds; ++round) {
      // In each round the ten-entry folder loads first, then the large one.
      const Figures base = Load(*browser, client, small);
      const Figures big = Load(*browser, client, large);
      std::printf("round %d: stall %.1f  load %.1f   (10 entries: stall %.1f)\n", round + 1,
                  big.stallMs, big.loadMs, base.stallMs);
      stalls.push_back(big.stallMs);
      loads.push_back(big.loadMs);
      baseStalls.push_back(base.stallMs);
    }
    std::printf(
        "median: longest main-thread stall %.1f ms, load %.1f ms; 10 entries: stall %.1f ms\n",
        Median(stalls), Median(loads), Median(baseStalls));
    browser.reset();
    gtk_widget_destroy(window);
  }
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing, and the leftover folder is
  // ignored.
  std::filesystem::remove_all(root, ec);
  return 0;
}
