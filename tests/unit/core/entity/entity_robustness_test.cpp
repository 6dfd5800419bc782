// The entity stream reader on damaged input: it either loads or throws wd::base::Error, never
// reads past the data, never crashes and never throws anything else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/entity/cf_dataset.h"
#include "core/entity/ent_clas.h"
#include "platform/base/errors.h"
#include "platform/base/stream.h"
#include "record_bytes.h"

namespace {

using namespace wd::core;
using wd::test::Bytes;
using wd::test::RecordBytes;

// A record with properties of several codes, nested entities, a dataset and a memory stream.
RecordBytes SampleRecord() {
  TCFDataSet ds;
  ds.AddFieldDef("name", TFieldType::ftWideString);
  ds.AddFieldDef("n", TFieldType::ftInteger);
  ds.CreateDataSet();
  for (int i = 0; i < 2; ++i) {
    ds.Append();
    ds.SetFieldValue("name", Variant::UString("行" + std::to_string(i)));
    ds.SetFieldValue("n", Variant::Integer(i));
    ds.Post();
  }
  wd::base::TMemoryStream packet;
  ds.SaveToStream(packet);

  RecordBytes w;
  w.head(7);
  w.prop("i", 3).i32(-5);
  w.prop("d", 5).f64(2.5);
  w.prop("s", 258).count(4).raw(std::string("-N\x87\x65", 4));
  w.prop("a", 256).name("ansi");
  w.prop("b", 17).u8(200);
  w.prop("q", 20).i64(int64_t{1} << 40);
  w.prop("e", 11);
  w.objRef(4);
  // entity -> entity
  w.name("TEntClas").head(1).prop("lvl", 3).i32(1).objRef(1);
  w.name("TEntClas").head(0).objRef(0);
  // dataset
  w.name("TCFDataSet").name("ds");
  w.counts.push_back(w.bytes.size());
  w.raw(packet.Bytes());
  // memory stream
  w.name("TMemoryStream").count(40);
  for (int i = 0; i < 40; ++i) w.u8(static_cast<uint8_t>(i * 13));
  // a second dataset-free entity with an empty list
  w.name("TEntClas").head(0).objRef(0);
  return w;
}

enum class Outcome { kLoaded, kRefused };

// Loads the bytes; anything thrown that is not a wd::base::Error fails the test.
Outcome Load(TEntClas& e, std::span<const uint8_t> bytes) {
  try {
    e.vLoadFromBytes(bytes);
    return Outcome::kLoaded;
  } catch (const wd::base::Error&) {
    return Outcome::kRefused;
  } catch (const std::exception& ex) {
    ADD_FAILURE() << "not a wd::base::Error: " << ex.what();
  } catch (...) {
    ADD_FAILURE() << "unknown exception";
  }
  return Outcome::kRefused;
}

// A loaded entity writes, and what it writes reads back and writes again the same.
void ExpectStableRewrite(TEntClas& e) {
  Bytes first;
  ASSERT_NO_THROW(first = e.vSaveToBytes());
  TEntClas again;
  ASSERT_EQ(Load(again, first), Outcome::kLoaded);
  EXPECT_EQ(again.vSaveToBytes(), first);
}

TEST(EntityStreamRobustness, SampleRecordLoads) {
  const RecordBytes sample = SampleRecord();
  TEntClas e;
  ASSERT_EQ(Load(e, sample.bytes), Outcome::kLoaded);
  EXPECT_EQ(e.iGetPropCount(), 7);
  ASSERT_EQ(e.iGetRefCount(), 4);
  EXPECT_EQ(e.sGetProp("s"), "中文");
  ExpectStableRewrite(e);
}

TEST(EntityStreamRobustness, EveryProperPrefixIsRefused) {
  const Bytes bytes = SampleRecord().bytes;
  TEntClas e;
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_EQ(Load(e, std::span(bytes).first(n)), Outcome::kRefused)
        << "prefix of " << n << " bytes";
  }
}

TEST(EntityStreamRobustness, MutatedRecordsLoadOrFailCleanly) {
  const RecordBytes sample = SampleRecord();
  std::mt19937 rng(20240613);  // fixed: the run is the same every time
  auto below = [&](size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng() % n); };
  const int32_t extremes[] = {
      INT32_MAX, INT32_MIN, -1,         0,
      1,         0x10000,   0x7FFFFFF0, static_cast<int32_t>(sample.bytes.size())};
  auto setInt32 = [](Bytes& b, size_t at, int32_t v) {
    for (size_t i = 0; i < 4 && at + i < b.size(); ++i) {
      b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    }
  };

  int loaded = 0, refused = 0;
  for (int run = 0; run < 4000; ++run) {
    Bytes b = sample.bytes;
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < edits && !b.empty(); ++k) {
      switch (rng() % 6) {
        case 0:  // flip bits of one byte
          b[below(b.size())] ^= static_cast<uint8_t>(1 + rng() % 255);
          break;
        case 1:  // a known count set to an extreme
          setInt32(b, sample.counts[below(sample.counts.size())],
                   extremes[below(std::size(extremes))]);
          break;
        case 2:  // any four bytes set to an extreme
          setInt32(b, below(b.size()), extremes[below(std::size(extremes))]);
          break;
        case 3:  // truncation
          b.resize(below(b.size()));
          break;
        case 4: {  // insertion of random bytes
          Bytes extra(1 + rng() % 16);
          for (auto& x : extra) x = static_cast<uint8_t>(rng());
          b.insert(b.begin() + static_cast<std::ptrdiff_t>(below(b.size() + 1)), extra.begin(),
                   extra.end());
          break;
        }
        default: {  // a slice copied elsewhere
          const size_t from = below(b.size());
          const size_t len = 1 + below(std::min<size_t>(64, b.size() - from));
          const Bytes slice(b.begin() + static_cast<std::ptrdiff_t>(from),
                            b.begin() + static_cast<std::ptrdiff_t>(from + len));
          b.insert(b.begin() + static_cast<std::ptrdiff_t>(below(b.size() + 1)), slice.begin(),
                   slice.end());
          break;
        }
      }
    }
    TEntClas e;
    if (Load(e, b) == Outcome::kLoaded) {
      ++loaded;
      ExpectStableRewrite(e);
    } else {
      ++refused;
    }
    if (HasFailure()) {
      ADD_FAILURE() << "mutation run " << run;
      break;
    }
  }
  // Both outcomes occur, or the mutations did not reach the reader's paths.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

// levels entities nested below the top one, each in the ObjRef of the one above.
Bytes NestedRecord(int levels) {
  RecordBytes w;
  for (int i = 0; i <= levels; ++i) {
    w.head(0).objRef(i < levels ? 1 : 0);
    if (i < levels) w.name("TEntClas");
  }
  return w.bytes;
}

TEST(EntityStreamRobustness, NestingBeyondTheBoundIsRefused) {
  TEntClas e;
  EXPECT_EQ(Load(e, NestedRecord(kMaxEntityDepth)), Outcome::kLoaded);
  EXPECT_THROW(e.vLoadFromBytes(NestedRecord(kMaxEntityDepth + 1)), wd::base::ReadError);
  // Far deeper input is refused at the bound, before the stack could run out.
  EXPECT_THROW(e.vLoadFromBytes(NestedRecord(100000)), wd::base::ReadError);
}

// Records without fields take no bytes, so the size check alone cannot bound their count:
// 14 bytes of input must not make the reader allocate gigabytes.
TEST(EntityStreamRobustness, DataSetWithoutFieldsAndHugeRecordCountIsRefused) {
  RecordBytes packet;
  packet.raw("WDDS").u16(1).i32(0).i32(INT32_MAX);
  RecordBytes w;
  w.head(0).objRef(1).name("TCFDataSet").name("ds");
  w.i32(static_cast<int32_t>(packet.bytes.size())).raw(packet.bytes);
  TEntClas e;
  EXPECT_EQ(Load(e, w.bytes), Outcome::kRefused);
}

}  // namespace
