// Device identity and the login code, per call: getDeviceId reads the machine's facts afresh
// each time (no process is started), getLoginQRCode makes a login id, its QR symbol and JPEG.
#include <benchmark/benchmark.h>

#include <string>

#include "bridge/ops/device.h"

namespace {

void BM_GetDeviceId(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(wd::bridge::device::getDeviceId(""));
}

void BM_GetLoginQRCode(benchmark::State& state) {
  const std::string request = "{}";
  for (auto _ : state) benchmark::DoNotOptimize(wd::bridge::device::getLoginQRCode(request));
}

BENCHMARK(BM_GetDeviceId)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetLoginQRCode)->Unit(benchmark::kMicrosecond);

}  // namespace
