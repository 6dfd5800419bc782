// Encoding and decoding of entity records: a record as large as the shared-memory block
// (409600 bytes) and a typical transfer job of 20 properties.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/entity/ent_clas.h"
#include "platform/base/stream.h"

namespace {

using namespace wd::core;

// The size LargeEntity's whole encoded record is built to reach, byte for byte.
constexpr size_t kBlockBytes = 409600;

// Thousands of text and integer properties, topped up with a memory stream to exactly kBlockBytes.
std::unique_ptr<TEntClas> LargeEntity() {
  auto e = std::make_unique<TEntClas>();
  for (int i = 0; i < 2500; ++i) {
    e->sSetProp("text" + std::to_string(i),
                "value of property " + std::to_string(i) + " with some words");
  }
  for (int i = 0; i < 1500; ++i) e->iSetProp("int" + std::to_string(i), i * 7919);
  // A memory-stream item costs 4 + 13 bytes of class name and 4 bytes of size before its content.
  const size_t base = e->vSaveToBytes().size();
  // Subtracting the 21 bytes of item header leaves the content length that brings the record to
  // exactly kBlockBytes. The text and integer properties must encode to fewer than kBlockBytes -
  // 21 bytes, since these are unsigned sizes and a larger base would wrap around instead of going
  // negative.
  const size_t content = kBlockBytes - base - 21;
  std::vector<uint8_t> data(content);
  // Only the low 8 bits of i * 31 are kept, so the bytes vary, e.g. i = 9 gives 279, stored as 23.
  for (size_t i = 0; i < content; ++i) data[i] = static_cast<uint8_t>(i * 31);
  auto memory = std::make_unique<wd::base::TMemoryStream>();
  memory->Write(data.data(), data.size());
  // The entity takes ownership of the stream, and vSaveToBytes then writes it as part of the
  // record.
  e->vAddRefObj(std::move(memory));
  return e;
}

// Twenty properties, mixing non-ASCII text, an empty string, and 32- and 64-bit integers.
std::unique_ptr<TEntClas> JobEntity() {
  auto e = std::make_unique<TEntClas>();
  e->sSetProp("filepath", "/home/user/下载/季度报告-2024-final.pdf");
  e->sSetProp("url", "https://files.example.invalid/d/8f14e45fceea167a5a36dedd4bea2543?token=abc");
  e->iSetProp64("filesize", 734003200);
  e->iSetProp64("finishedsize", 367001600);
  e->iSetProp("percent", 50);
  e->iSetProp("speed", 1843200);
  e->iSetProp("state", 2);
  e->iSetProp("cancel", 0);
  e->sSetProp("filename", "季度报告-2024-final.pdf");
  e->sSetProp("md5", "8f14e45fceea167a5a36dedd4bea2543");
  e->sSetProp("sessionid", "5d41402abc4b2a76b9719d911017c592");
  e->iSetProp("taskid", 1042);
  e->iSetProp("retry", 1);
  // 1718000000123 is beyond the 32-bit range, so it needs the 64-bit setter.
  e->iSetProp64("starttime", 1718000000123);
  e->iSetProp64("lasttime", 1718000400456);
  e->sSetProp("errmsg", "");
  e->sSetProp("sender", "张三");
  e->iSetProp("direction", 1);
  e->iSetProp("isgroup", 0);
  e->sSetProp("savedir", "/home/user/下载");
  return e;
}

// The entity is built by the caller before the timed loop, so only vSaveToBytes is measured. size
// comes from the last pass, and the bytes processed are iterations × size, e.g. 1000 passes over
// 409600 bytes count 409,600,000 bytes.
void Encode(benchmark::State& state, std::unique_ptr<TEntClas> e) {
  size_t size = 0;
  for (auto _ : state) {
    std::vector<uint8_t> bytes = e->vSaveToBytes();
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["record_bytes"] = static_cast<double>(size);
}

// The record is encoded once, outside the timing. The same target is loaded on every pass, so from
// the second pass on it already holds the previous load's contents.
void Decode(benchmark::State& state, std::unique_ptr<TEntClas> e) {
  const std::vector<uint8_t> bytes = e->vSaveToBytes();
  TEntClas target;
  for (auto _ : state) {
    target.vLoadFromBytes(bytes);
    benchmark::DoNotOptimize(&target);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["record_bytes"] = static_cast<double>(bytes.size());
}

void BM_EncodeLarge(benchmark::State& state) { Encode(state, LargeEntity()); }
void BM_DecodeLarge(benchmark::State& state) { Decode(state, LargeEntity()); }
void BM_EncodeJob(benchmark::State& state) { Encode(state, JobEntity()); }
void BM_DecodeJob(benchmark::State& state) { Decode(state, JobEntity()); }

// Write, read into a fresh entity, as a process exchange does it.
void BM_RoundTripLarge(benchmark::State& state) {
  // Each pass times encoding, decoding into a newly constructed entity, and destroying that
  // entity.
  const auto e = LargeEntity();
  size_t size = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> bytes = e->vSaveToBytes();
    TEntClas back;
    back.vLoadFromBytes(bytes);
    size = bytes.size();
    benchmark::DoNotOptimize(&back);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

BENCHMARK(BM_EncodeLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTripLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeJob)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeJob)->Unit(benchmark::kMicrosecond);

}  // namespace
