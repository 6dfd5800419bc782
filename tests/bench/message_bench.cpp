// Synchronous send round trip to another process (the msg_peer fixture), with percentiles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/os/messages.h"
#include "tests/support/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sorts micros in place, then picks the index q × (n − 1) truncated. With 5000 samples, p50 is
// index 2499 and p99 is index 4949. With no samples, no counters are set.
void Percentiles(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) {
    return micros[static_cast<size_t>(q * static_cast<double>(micros.size() - 1))];
  };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}

template <typename Call>
void RoundTrips(benchmark::State& state, Call call) {
  // A new peer process is started for each benchmark run, and its first output line must begin
  // with "handle ".
  wd::test::ChildProcess peer({std::string(WD_FIXTURE_DIR) + "/msg_peer", "serve"});
  const auto line = peer.ReadLine();
  if (!line || line->rfind("handle ", 0) != 0) {
    state.SkipWithError("msg_peer did not start");
    return;
  }
  // substr(7) skips the seven characters of "handle ". std::stoi throws on text that is not a
  // number.
  const wd::os::Handle handle = std::stoi(line->substr(7));
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = Clock::now();
    // A failed send ends the run at once, so no percentiles are set and no WM_CLOSE is sent.
    if (!call(handle)) {
      state.SkipWithError("send failed");
      return;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  Percentiles(state, micros);
  // Sent after the timed loop, so closing the peer is not measured.
  wd::os::SendMessage(handle, wd::os::Message{wd::os::WM_CLOSE, 0, 0, {}});
}

void BM_SendRoundTrip(benchmark::State& state) {
  RoundTrips(state, [](wd::os::Handle h) {
    // Only a reply of exactly 3 counts as success.
    return wd::os::SendMessage(h, wd::os::Message{1000, 1, 2, {}}) == 3;
  });
}
// Real time is used because a round trip is mostly waiting on the other process, which this
// process's CPU time would miss.
BENCHMARK(BM_SendRoundTrip)->Iterations(5000)->UseRealTime();

void BM_Send4KPayloadRoundTrip(benchmark::State& state) {
  // The 4096-byte payload is built once and captured by reference, so building it is never timed.
  const wd::os::Message message{1000, 1, 2, std::vector<uint8_t>(4096, 'x')};
  RoundTrips(state, [&](wd::os::Handle h) { return wd::os::SendMessage(h, message) == 3; });
}
BENCHMARK(BM_Send4KPayloadRoundTrip)->Iterations(2000)->UseRealTime();

}  // namespace
