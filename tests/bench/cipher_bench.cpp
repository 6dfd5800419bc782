// The item-store string cipher on a 1 KB and a 64 KB text: enciphering, deciphering, and both.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "core/crypt/qn_crypt.h"

namespace {

using wd::core::TQNCrypt;

// An item value of mixed ASCII and Chinese text, `bytes` long.
std::string ItemText(size_t bytes) {
  const std::string piece = "{\"msg\":\"\xE4\xBD\xA0\xE5\xA5\xBD, item value\",\"n\":42}";
  std::string text;
  while (text.size() + piece.size() <= bytes) text += piece;
  // The 'x' padding, shorter than one piece, makes the length exactly `bytes`.
  text.append(bytes - text.size(), 'x');
  return text;
}

void BM_Encipher(benchmark::State& state) {
  const std::string text = ItemText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TQNCrypt::enCryptStr(text));
  // Throughput counts the plain text's length for each iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Decipher(benchmark::State& state) {
  // Enciphered once, outside the timed loop, so only deciphering is measured; the rate below still
  // counts plain-text bytes.
  const std::string cipher = TQNCrypt::enCryptStr(ItemText(static_cast<size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(TQNCrypt::deCryptStr(cipher));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_EncipherDecipher(benchmark::State& state) {
  const std::string text = ItemText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    const std::string plain = TQNCrypt::deCryptStr(TQNCrypt::enCryptStr(text));
    // A round trip that does not give back the exact text marks the run as an error instead of
    // reporting a time.
    if (plain != text) state.SkipWithError("round trip changed the text");
    benchmark::DoNotOptimize(plain);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Each case runs at 1 KB and 64 KB and is reported in microseconds.
BENCHMARK(BM_Encipher)->Arg(1024)->Arg(64 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decipher)->Arg(1024)->Arg(64 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncipherDecipher)->Arg(1024)->Arg(64 * 1024)->Unit(benchmark::kMicrosecond);

}  // namespace
