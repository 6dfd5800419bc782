/*
 * Tests the in-memory dataset TCFDataSet in four areas: its edit cycle (Append, Edit, Post,
 * Cancel, Delete, browsing), how values are turned into each field's type, the byte packet it
 * saves to and loads from streams, and how its records become entity objects through RowToObj and
 * vRefObjFromDataSet. People, AllKinds and FilledAllKinds build the datasets. ExpectSameContent
 * compares a dataset with AllKindsRows, field by field. Failure turns thrown errors into short
 * texts so that error cases can be listed in tables. WithSize builds the stream form, a 32-bit
 * little-endian size followed by the packet, and the round-trip test checks that SaveToStream
 * writes exactly this form.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/entity/cf_dataset.h"
#include "core/entity/ent_clas.h"
#include "core/entity/variant.h"
#include "entity_test_classes.h"
#include "platform/base/errors.h"
#include "platform/base/stream.h"

namespace {

using namespace wd::core;
using wd::base::Error;
using wd::base::ListIndexError;
using wd::base::ReadError;
using wd::base::TMemoryStream;
using wd::test::Describe;
using wd::test::SameVariant;
using wd::test::TTestEnt;

// "ReadError", "Error: <message>" or "no error".
std::string Failure(const std::function<void()>& f) {
  // The order of the handlers decides which label a thrown ReadError gets. Exceptions not derived
  // from Error pass on to the test.
  try {
    f();
  } catch (const ReadError&) {
    return "ReadError";
  } catch (const Error& e) {
    return std::string("Error: ") + e.what();
  }
  return "no error";
}

// These are the exact texts the loads below must fail with, including Failure's "Error: " prefix.
const std::string kMissingPacket = "Error: Missing data provider or data packet";
const std::string kInvalidPacket = "Error: Invalid data packet";

// id (integer), name (wide string), score (float).
std::unique_ptr<TCFDataSet> People(int rows) {
  // The fields must be defined before CreateDataSet. Row i holds (i, "p"+i, i + 0.5), so row 2 is
  // (2, "p2", 2.5).
  auto ds = std::make_unique<TCFDataSet>();
  ds->AddFieldDef("id", TFieldType::ftInteger);
  ds->AddFieldDef("name", TFieldType::ftWideString);
  ds->AddFieldDef("score", TFieldType::ftFloat);
  ds->CreateDataSet();
  for (int i = 1; i <= rows; ++i) {
    ds->Append();
    ds->SetFieldValue("id", Variant::Integer(i));
    ds->SetFieldValue("name", Variant::UString("p" + std::to_string(i)));
    ds->SetFieldValue("score", Variant::Double(i + 0.5));
    ds->Post();
  }
  return ds;
}

std::vector<int> Ids(TCFDataSet& ds) {
  std::vector<int> ids;
  // The walk leaves the cursor at the end, with Eof true.
  for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldValue("id").ToInteger());
  return ids;
}

// Every field type, with the type code its values come back with.
struct FieldKind {
  const char* name;
  TFieldType type;
  // The VType that non-null values of this field report when read back.
  uint16_t code;
};
// This order fixes the field indices that AllKindsRows and ExpectSameContent rely on. Several
// field types share one code, such as the three date kinds.
const FieldKind kAllKinds[] = {
    {"fString", TFieldType::ftString, 256},
    {"fWideString", TFieldType::ftWideString, 258},
    {"fSmallint", TFieldType::ftSmallint, 2},
    {"fInteger", TFieldType::ftInteger, 3},
    {"fWord", TFieldType::ftWord, 18},
    {"fBoolean", TFieldType::ftBoolean, 11},
    {"fFloat", TFieldType::ftFloat, 5},
    {"fCurrency", TFieldType::ftCurrency, 6},
    {"fBCD", TFieldType::ftBCD, 6},
    {"fDate", TFieldType::ftDate, 7},
    {"fTime", TFieldType::ftTime, 7},
    {"fDateTime", TFieldType::ftDateTime, 7},
    {"fLargeint", TFieldType::ftLargeint, 20},
    {"fShortint", TFieldType::ftShortint, 16},
    {"fByte", TFieldType::ftByte, 17},
    {"fLongWord", TFieldType::ftLongWord, 19},
};

std::unique_ptr<TCFDataSet> AllKinds() {
  auto ds = std::make_unique<TCFDataSet>();
  // The dataset is active with all sixteen fields and no records.
  for (const auto& k : kAllKinds) ds->AddFieldDef(k.name, k.type);
  ds->CreateDataSet();
  return ds;
}

// Rows of values for AllKinds(), in field order: extremes, an all-null row, ordinary values.
std::vector<std::vector<Variant>> AllKindsRows() {
  // The first row holds one extreme per type and a non-BMP character given as a surrogate pair.
  // The second row is all nulls. The third holds the opposite extremes, zeros and empty texts.
  return {
      {Variant::AnsiString("中文 ansi"), Variant::UString(u"wide \u4E2D\xD83D\xDE00"),
       Variant::Smallint(INT16_MIN), Variant::Integer(INT32_MIN), Variant::Word(UINT16_MAX),
       Variant::Boolean(true), Variant::Double(-1.0 / 3.0), Variant::Currency(INT64_MAX),
       Variant::Currency(INT64_MIN), Variant::Date(45000.5), Variant::Date(0.75),
       Variant::Date(-700000.25), Variant::Int64(INT64_MIN), Variant::ShortInt(INT8_MIN),
       Variant::Byte(UINT8_MAX), Variant::LongWord(UINT32_MAX)},
      std::vector<Variant>(std::size(kAllKinds), Variant::Null()),
      {Variant::AnsiString(""), Variant::UString(u""), Variant::Smallint(INT16_MAX),
       Variant::Integer(INT32_MAX), Variant::Word(0), Variant::Boolean(false),
       Variant::Double(1e300), Variant::Currency(-1), Variant::Currency(12345), Variant::Date(0.0),
       Variant::Date(0.0), Variant::Date(1e-9), Variant::Int64(INT64_MAX),
       Variant::ShortInt(INT8_MAX), Variant::Byte(0), Variant::LongWord(0)},
  };
}

std::unique_ptr<TCFDataSet> FilledAllKinds() {
  auto ds = AllKinds();
  for (const auto& row : AllKindsRows()) {
    ds->Append();
    // Sets values by index, so each row must follow the kAllKinds order.
    for (size_t f = 0; f < row.size(); ++f) ds->SetFieldValue(static_cast<int>(f), row[f]);
    ds->Post();
  }
  return ds;
}

void ExpectSameContent(TCFDataSet& actual, const std::vector<std::vector<Variant>>& rows) {
  ASSERT_EQ(actual.FieldCount(), static_cast<int>(std::size(kAllKinds)));
  for (size_t f = 0; f < std::size(kAllKinds); ++f) {
    EXPECT_EQ(actual.FieldDefs()[f].Name, kAllKinds[f].name);
    EXPECT_EQ(actual.FieldDefs()[f].DataType, kAllKinds[f].type);
  }
  // Checked after the field definitions, so that a wrong schema is reported before any count
  // mismatch.
  ASSERT_EQ(actual.RecordCount(), static_cast<int>(rows.size()));
  actual.First();
  for (size_t r = 0; r < rows.size(); ++r, actual.Next()) {
    for (size_t f = 0; f < rows[r].size(); ++f) {
      SCOPED_TRACE(testing::Message() << "row " << r << " field " << kAllKinds[f].name);
      const Variant v = actual.FieldValue(static_cast<int>(f));
      EXPECT_TRUE(SameVariant(v, rows[r][f]));
      // A null carries no field type code, so only non-null values are checked for it.
      if (!v.IsNull()) {
        EXPECT_EQ(v.VType(), kAllKinds[f].code);
      }
    }
  }
}

std::vector<uint8_t> WithSize(const std::vector<uint8_t>& packet, int32_t size) {
  std::vector<uint8_t> out(4 + packet.size());
  const auto n = static_cast<uint32_t>(size);
  // Byte i takes bits 8i to 8i+7, low byte first. Size 5 gives 05 00 00 00, and -5 becomes FB FF
  // FF FF after the unsigned cast.
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
  std::copy(packet.begin(), packet.end(), out.begin() + 4);
  return out;
}

// ---- editing ----

TEST(DataSetEdit, AppendPostAndBrowse) {
  auto ds = People(3);
  EXPECT_TRUE(ds->Active());
  EXPECT_TRUE(ds->HasData());
  EXPECT_EQ(ds->RecordCount(), 3);
  EXPECT_EQ(Ids(*ds), (std::vector<int>{1, 2, 3}));
  ds->First();
  // Field names match without regard to case, as do "Score" and "NAME".
  EXPECT_TRUE(SameVariant(ds->FieldValue("NAME"), Variant::UString("p1")));
  EXPECT_EQ(ds->FieldIndex("Score"), 2);
  // An unknown name gives -1 here, while reading it by name raises an error.
  EXPECT_EQ(ds->FieldIndex("missing"), -1);
  ds->Next();
  ds->Next();
  ds->Next();
  EXPECT_TRUE(ds->Eof());
  // Reading at the end gives Null, not an error.
  EXPECT_TRUE(ds->FieldValue(0).IsNull());  // no current record
}

TEST(DataSetEdit, EditCancelDeleteEmpty) {
  auto ds = People(3);
  ds->First();
  ds->Next();
  ds->Edit();
  ds->SetFieldValue("name", Variant::UString("changed"));
  EXPECT_TRUE(SameVariant(ds->FieldValue("name"), Variant::UString("changed")));  // pending
  // Cancel drops the pending value, and the posted "p2" shows again.
  ds->Cancel();
  EXPECT_TRUE(SameVariant(ds->FieldValue("name"), Variant::UString("p2")));
  ds->Edit();
  ds->SetFieldValue("name", Variant::Null());
  ds->Post();
  EXPECT_TRUE(ds->FieldValue("name").IsNull());
  // RecNo counts from zero, so the second record is 1.
  EXPECT_EQ(ds->RecNo(), 1);

  // Removes the current record, the one with id 2.
  ds->Delete();
  EXPECT_EQ(Ids(*ds), (std::vector<int>{1, 3}));
  // Moving on posts a pending append.
  ds->Append();
  // Only id is set. Name and score stay null in the appended record.
  ds->SetFieldValue(0, Variant::Integer(9));
  ds->First();
  EXPECT_EQ(Ids(*ds), (std::vector<int>{1, 3, 9}));

  // Removes every record but leaves the dataset active and its fields defined.
  ds->EmptyDataSet();
  EXPECT_TRUE(ds->Active());
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->Eof());
}

TEST(DataSetEdit, CloseAndOpenKeepTheRecords) {
  auto ds = People(2);
  // Close keeps the records, so HasData stays true while Eof reports no current record.
  ds->Close();
  EXPECT_FALSE(ds->Active());
  EXPECT_TRUE(ds->HasData());
  EXPECT_TRUE(ds->Eof());
  ds->Open();
  EXPECT_EQ(Ids(*ds), (std::vector<int>{1, 2}));

  TCFDataSet empty;
  // With no fields and no data there is nothing to open, and the dataset stays inactive.
  EXPECT_EQ(Failure([&] { empty.Open(); }), kMissingPacket);
  EXPECT_FALSE(empty.Active());
}

TEST(DataSetEdit, Errors) {
  struct Case {
    const char* label;
    std::function<void(TCFDataSet&)> action;
  };
  const Case cases[] = {
      {"append while closed",
       [](TCFDataSet& d) {
         d.Close();
         d.Append();
       }},
      {"first while closed",
       [](TCFDataSet& d) {
         d.Close();
         d.First();
       }},
      {"delete while closed",
       [](TCFDataSet& d) {
         d.Close();
         d.Delete();
       }},
      {"empty while closed",
       [](TCFDataSet& d) {
         d.Close();
         d.EmptyDataSet();
       }},
      {"set value while browsing", [](TCFDataSet& d) { d.SetFieldValue(0, Variant::Integer(1)); }},
      {"edit past the end",
       [](TCFDataSet& d) {
         // Walking to the end leaves no current record for Edit or Delete to act on.
         d.GetRecordCount();
         d.Edit();
       }},
      {"delete past the end",
       [](TCFDataSet& d) {
         d.GetRecordCount();
         d.Delete();
       }},
      {"unknown field name",
       [](TCFDataSet& d) {
         d.Append();
         d.SetFieldValue("nope", Variant::Integer(1));
       }},
      {"read unknown field name", [](TCFDataSet& d) { d.FieldValue("nope"); }},
      {"add a field to a dataset with data",
       [](TCFDataSet& d) { d.AddFieldDef("x", TFieldType::ftInteger); }},
      {"add a field of an unknown type",
       [](TCFDataSet&) {
         TCFDataSet fresh;
         fresh.AddFieldDef("x", TFieldType::ftUnknown);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets a fresh dataset, so the cases cannot affect each other.
    auto ds = People(1);
    const std::string failure = Failure([&] { c.action(*ds); });
    // A prefix test: ReadError or no error at all both fail it.
    EXPECT_EQ(failure.rfind("Error: ", 0), 0u) << failure;
  }

  auto ds = People(1);
  ds->Append();
  // Index 3 is one past the last of the three fields. Bad indices raise ListIndexError rather than
  // the generic Error.
  EXPECT_THROW(ds->SetFieldValue(3, Variant::Integer(1)), ListIndexError);
  EXPECT_THROW(ds->SetFieldValue(-1, Variant::Integer(1)), ListIndexError);
  EXPECT_THROW(ds->FieldValue(3), ListIndexError);
}

// A value set into a field comes back with the field's type code (nullopt: does not fit).
TEST(DataSetEdit, ValuesTakeTheFieldType) {
  struct Case {
    TFieldType type;
    Variant in;
    std::optional<Variant> out;
  };
  // Some cases trace how values convert: 1.23456 becomes 12346 and 7 becomes 70000, so money
  // values come back as integers in steps of 1/10000, rounded. 32768 and 2147483648 are one past
  // the limits of Smallint and Integer, and 2.5 gives 2.
  const Case cases[] = {
      {TFieldType::ftString, Variant::UString("中文"), Variant::AnsiString("中文")},
      {TFieldType::ftString, Variant::Integer(-4), Variant::AnsiString("-4")},
      {TFieldType::ftWideString, Variant::AnsiString("abc"), Variant::UString(u"abc")},
      {TFieldType::ftSmallint, Variant::Integer(-32768), Variant::Smallint(-32768)},
      {TFieldType::ftSmallint, Variant::Integer(32768), std::nullopt},
      {TFieldType::ftInteger, Variant::UString("42"), Variant::Integer(42)},
      {TFieldType::ftInteger, Variant::UString("abc"), std::nullopt},
      {TFieldType::ftInteger, Variant::Double(2.5), Variant::Integer(2)},
      {TFieldType::ftInteger, Variant::Int64(2147483648LL), std::nullopt},
      {TFieldType::ftWord, Variant::Integer(65535), Variant::Word(65535)},
      {TFieldType::ftWord, Variant::Integer(-1), std::nullopt},
      {TFieldType::ftBoolean, Variant::Integer(1), Variant::Boolean(true)},
      {TFieldType::ftBoolean, Variant::Integer(0), Variant::Boolean(false)},
      {TFieldType::ftBoolean, Variant::UString("True"), Variant::Boolean(true)},
      {TFieldType::ftBoolean, Variant::UString("true"), Variant::Boolean(true)},
      {TFieldType::ftBoolean, Variant::UString("0"), Variant::Boolean(false)},
      {TFieldType::ftBoolean, Variant::Double(0.5), Variant::Boolean(true)},
      {TFieldType::ftFloat, Variant::UString("2.5"), Variant::Double(2.5)},
      {TFieldType::ftFloat, Variant::Integer(3), Variant::Double(3.0)},
      {TFieldType::ftCurrency, Variant::Double(1.23456), Variant::Currency(12346)},
      {TFieldType::ftCurrency, Variant::Currency(5), Variant::Currency(5)},
      {TFieldType::ftBCD, Variant::Integer(7), Variant::Currency(70000)},
      {TFieldType::ftDate, Variant::Double(45000.5), Variant::Date(45000.5)},
      {TFieldType::ftDateTime, Variant::Date(1.25), Variant::Date(1.25)},
      {TFieldType::ftLargeint, Variant::UString("5000000000"), Variant::Int64(5000000000LL)},
      {TFieldType::ftShortint, Variant::Integer(-128), Variant::ShortInt(-128)},
      {TFieldType::ftShortint, Variant::Integer(128), std::nullopt},
      {TFieldType::ftByte, Variant::Integer(255), Variant::Byte(255)},
      {TFieldType::ftByte, Variant::Integer(256), std::nullopt},
      {TFieldType::ftLongWord, Variant::Int64(4294967295LL), Variant::LongWord(4294967295u)},
      {TFieldType::ftLongWord, Variant::Integer(-1), std::nullopt},
      {TFieldType::ftInteger, Variant(), Variant::Null()},
      {TFieldType::ftWideString, Variant::Null(), Variant::Null()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "type " << static_cast<int>(c.type) << " value " << Describe(c.in));
    TCFDataSet ds;
    ds.AddFieldDef("f", c.type);
    ds.CreateDataSet();
    ds.Append();
    // A refused value must fail with the "Value does not fit" prefix. The pending append is simply
    // dropped with ds.
    if (!c.out) {
      EXPECT_EQ(Failure([&] { ds.SetFieldValue(0, c.in); }).rfind("Error: Value does not fit", 0),
                0u);
      continue;
    }
    ASSERT_EQ(Failure([&] { ds.SetFieldValue(0, c.in); }), "no error");
    // The value is read back after Post, so the check covers the stored value, not the pending
    // one.
    ds.Post();
    EXPECT_TRUE(SameVariant(ds.FieldValue(0), *c.out));
  }
}

// The text of both boolean values is taken, in any case of ASCII letters.
TEST(DataSetEdit, BooleanFieldTakesTheTextFalse) {
  for (const char* text : {"False", "false", "FALSE"}) {
    SCOPED_TRACE(text);
    TCFDataSet ds;
    ds.AddFieldDef("f", TFieldType::ftBoolean);
    ds.CreateDataSet();
    ds.Append();
    ASSERT_EQ(Failure([&] { ds.SetFieldValue(0, Variant::UString(text)); }), "no error");
    EXPECT_TRUE(SameVariant(ds.FieldValue(0), Variant::Boolean(false)));
  }
}

TEST(DataSetEdit, GetRecordCountWalksToTheEnd) {
  auto ds = People(5);
  ds->First();
  // Counts from the current record to the end and leaves the cursor there: RecNo is 5, one past
  // the last index.
  EXPECT_EQ(ds->GetRecordCount(), 5);
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->RecNo(), 5);

  auto empty = People(0);
  EXPECT_EQ(empty->GetRecordCount(), 0);

  ds->Close();
  // A closed or never-created dataset gives 0 rather than an error.
  EXPECT_EQ(ds->GetRecordCount(), 0);
  TCFDataSet never;
  EXPECT_EQ(never.GetRecordCount(), 0);
}

// ---- the stream form ----

TEST(DataSetStream, EveryFieldTypeRoundTripsWithNulls) {
  auto ds = FilledAllKinds();
  ds->SetName("all");
  TMemoryStream stream;
  // The stray first byte checks that saving and loading start at the stream's position, not at its
  // start.
  const uint8_t prefix[] = {0xAB};
  stream.Write(prefix, 1);
  ds->SaveToStream(stream);

  const std::vector<uint8_t> packet = ds->SavePacket();
  // The stream holds the prefix, the 4-byte size and then exactly the bytes SavePacket gives.
  ASSERT_EQ(stream.Size(), 1 + 4 + packet.size());
  EXPECT_EQ(std::vector<uint8_t>(stream.Bytes().begin() + 1, stream.Bytes().end()),
            WithSize(packet, static_cast<int32_t>(packet.size())));

  stream.SetPosition(1);
  TCFDataSet loaded;
  loaded.LoadFromStream(stream);
  // The load reads exactly its size plus packet, up to the end of the stream.
  EXPECT_EQ(stream.Position(), stream.Size());
  EXPECT_TRUE(loaded.Active());
  EXPECT_TRUE(loaded.HasData());
  // After a load the cursor is on the first record.
  EXPECT_EQ(loaded.RecNo(), 0);
  ExpectSameContent(loaded, AllKindsRows());
  // Saving again gives the same bytes, so nothing is lost or reordered by the load.
  EXPECT_EQ(loaded.SavePacket(), packet);
}

TEST(DataSetStream, TwoDataSetsBackToBack) {
  auto first = People(2);
  auto second = People(3);
  TMemoryStream stream;
  first->SaveToStream(stream);
  second->SaveToStream(stream);
  stream.SetPosition(0);
  TCFDataSet a, b;
  a.LoadFromStream(stream);
  // Each load stops right after its own packet, so the second one starts at the next size.
  b.LoadFromStream(stream);
  EXPECT_EQ(Ids(a), (std::vector<int>{1, 2}));
  EXPECT_EQ(Ids(b), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(stream.Remaining(), 0u);
}

TEST(DataSetStream, SaveWritesNothingWithoutDataAndPostsAPendingEdit) {
  TCFDataSet none;
  none.AddFieldDef("id", TFieldType::ftInteger);
  TMemoryStream stream;
  // CreateDataSet was never called, so no data exists and not even a size is written.
  none.SaveToStream(stream);
  EXPECT_EQ(stream.Size(), 0u);

  auto ds = People(1);
  ds->Append();
  ds->SetFieldValue("id", Variant::Integer(77));
  // Saving posts the pending append first, so id 77 is in the saved packet.
  ds->SaveToStream(stream);
  EXPECT_FALSE(ds->Editing());
  stream.SetPosition(0);
  TCFDataSet loaded;
  loaded.LoadFromStream(stream);
  EXPECT_EQ(Ids(loaded), (std::vector<int>{1, 77}));

  // A closed dataset still holds its data and writes it.
  ds->Close();
  TMemoryStream closedStream;
  ds->SaveToStream(closedStream);
  // More than the 4 size bytes shows that records were written even while the dataset is closed.
  EXPECT_GT(closedStream.Size(), 4u);
}

TEST(DataSetStream, LoadFailures) {
  const std::vector<uint8_t> packet = People(2)->SavePacket();
  std::vector<uint8_t> badMagic = packet;
  // Bytes 0 to 3 form the magic, 4 and 5 the version, and 6 to 9 the field count, as the offsets
  // in this test assume.
  badMagic[0] = 'X';
  std::vector<uint8_t> badVersion = packet;
  badVersion[4] = 2;
  std::vector<uint8_t> trailing = packet;
  trailing.push_back(0);
  std::vector<uint8_t> badType = packet;
  badType[4 + 2 + 4 + 4 + 2] = 99;  // type of field "id" (after magic, version, count, name "id")
  std::vector<uint8_t> badPresence = packet;
  // The value 2 must be refused as a presence byte.
  badPresence[packet.size() - 1 - 8 - (4 + 2) - 1 - 4 - 1] = 2;  // presence byte of the last "id"
  std::vector<uint8_t> hugeFieldCount = packet;
  // Writes FF FF FF 7F, which is INT32_MAX low byte first, into the field count.
  hugeFieldCount[6] = 0xFF, hugeFieldCount[7] = 0xFF, hugeFieldCount[8] = 0xFF,
  hugeFieldCount[9] = 0x7F;

  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    std::string failure;
  };
  // Some failures come from the size itself. Too few bytes for the size, or too few for the packet
  // it declares, give ReadError. A size of 0 or below gives kMissingPacket and leaves the bytes
  // after it unread. All other damage is found while parsing.
  const Case cases[] = {
      {"empty stream", {}, "ReadError"},
      {"size cut short", {5, 0}, "ReadError"},
      {"size 0", WithSize({}, 0), kMissingPacket},
      {"size 0 with bytes after it", WithSize(packet, 0), kMissingPacket},
      {"negative size", WithSize(packet, -5), kMissingPacket},
      {"packet shorter than its size",
       WithSize(std::vector<uint8_t>(packet.begin(), packet.end() - 1),
                static_cast<int32_t>(packet.size())),
       "ReadError"},
      {"size far beyond the stream", WithSize(packet, INT32_MAX), "ReadError"},
      {"bad magic", WithSize(badMagic, static_cast<int32_t>(badMagic.size())), kInvalidPacket},
      {"bad version", WithSize(badVersion, static_cast<int32_t>(badVersion.size())),
       kInvalidPacket},
      {"unknown field type", WithSize(badType, static_cast<int32_t>(badType.size())),
       kInvalidPacket},
      {"bad presence byte", WithSize(badPresence, static_cast<int32_t>(badPresence.size())),
       kInvalidPacket},
      {"bytes after the records", WithSize(trailing, static_cast<int32_t>(trailing.size())),
       kInvalidPacket},
      {"huge field count", WithSize(hugeFieldCount, static_cast<int32_t>(hugeFieldCount.size())),
       kInvalidPacket},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Having data before the load shows that a failed load also drops the old contents.
    auto ds = People(1);  // holds data before the load
    TMemoryStream stream(c.bytes);
    EXPECT_EQ(Failure([&] { ds->LoadFromStream(stream); }), c.failure);
    EXPECT_FALSE(ds->Active());
    // Stream cases under 4 bytes that end in ReadError are not checked for leftover state.
    if (c.failure != "ReadError" || c.bytes.size() >= 4) {
      EXPECT_FALSE(ds->HasData());
      EXPECT_EQ(ds->FieldCount(), 0);
      EXPECT_EQ(Failure([&] { ds->Open(); }), kMissingPacket);
    }
  }
}

// Every cut of a valid packet is refused, never read past its end.
TEST(DataSetStream, EveryTruncatedPacketIsInvalid) {
  const std::vector<uint8_t> packet = FilledAllKinds()->SavePacket();
  // Every length from 1 to one short of the full packet, with a size that matches it. The outer
  // read succeeds, so the parse itself must find the packet too short.
  for (size_t n = 1; n < packet.size(); ++n) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> cut(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(n));
    TMemoryStream stream(WithSize(cut, static_cast<int32_t>(n)));
    TCFDataSet ds;
    ASSERT_EQ(Failure([&] { ds.LoadFromStream(stream); }), kInvalidPacket);
  }
}

// ---- copying a dataset ----

TEST(DataSetCopy, CopyObjIsIndependent) {
  auto src = FilledAllKinds();
  src->SetName("cds");
  src->First();
  auto copy = src->poCopyObj();
  // The copy keeps its class and name, has controls disabled, and is open on the same records.
  EXPECT_EQ(copy->ClassName(), "TCFDataSet");
  EXPECT_EQ(copy->Name(), "cds");
  EXPECT_TRUE(copy->ControlsDisabled());
  EXPECT_TRUE(copy->Active());
  ExpectSameContent(*copy, AllKindsRows());

  // Emptying the source leaves the copy's three records. Deleting in the copy does not touch the
  // source either.
  src->EmptyDataSet();
  EXPECT_EQ(copy->RecordCount(), 3);
  copy->First();
  copy->Delete();
  EXPECT_EQ(src->RecordCount(), 0);
}

TEST(DataSetCopy, CopyOfAClosedOrEmptyDataSet) {
  auto closed = People(2);
  closed->Close();
  auto copy = closed->poCopyObj();
  // The copy is active even though its source was closed.
  EXPECT_TRUE(copy->Active());
  EXPECT_EQ(Ids(*copy), (std::vector<int>{1, 2}));

  TCFDataSet fresh;
  fresh.AddFieldDef("id", TFieldType::ftInteger);
  auto freshCopy = fresh.poCopyObj();
  // A source with no data gives an inactive copy with the same fields, which saves nothing.
  EXPECT_FALSE(freshCopy->Active());
  EXPECT_FALSE(freshCopy->HasData());
  EXPECT_EQ(freshCopy->FieldCount(), 1);
  TMemoryStream stream;
  freshCopy->SaveToStream(stream);
  EXPECT_EQ(stream.Size(), 0u);
}

// ---- rows into entities ----

TEST(DataSetRows, RowToObjNullRules) {
  auto ds = AllKinds();
  ds->Append();
  // A posted record with no values set, so every field is null.
  ds->Post();
  TEntClas e;
  e.RowToObj(*ds);
  ASSERT_EQ(e.iGetPropCount(), static_cast<int>(std::size(kAllKinds)));
  for (size_t f = 0; f < std::size(kAllKinds); ++f) {
    SCOPED_TRACE(kAllKinds[f].name);
    const TFieldType t = kAllKinds[f].type;
    // Null fields of these four types become the OleStr "0". Every other type, including the other
    // integer types, becomes an empty UString.
    const bool zeroText = t == TFieldType::ftInteger || t == TFieldType::ftFloat ||
                          t == TFieldType::ftCurrency || t == TFieldType::ftBCD;
    const TObjProp* p = e.vGetPropObj(static_cast<int>(f));
    EXPECT_EQ(p->PropName(), kAllKinds[f].name);
    EXPECT_TRUE(
        SameVariant(p->PropValue(), zeroText ? Variant::OleStr(u"0") : Variant::UString(u"")));
  }
  EXPECT_EQ(e.iGetProp("fInteger"), 0);
  EXPECT_EQ(e.sGetProp("fFloat"), "0");
  EXPECT_EQ(e.sGetProp("fSmallint"), "");
}

TEST(DataSetRows, RowToObjCopiesValuesAndAppendsTwins) {
  auto ds = FilledAllKinds();
  ds->First();
  TEntClas e;
  // The property is already there before RowToObj, so the row's same-named field is added rather
  // than replacing it.
  e.sSetProp("fInteger", "mine");
  e.RowToObj(*ds);
  ASSERT_EQ(e.iGetPropCount(), 1 + static_cast<int>(std::size(kAllKinds)));
  // Lookup ignores case and finds the first match, which is the older "mine".
  EXPECT_EQ(e.sGetProp("finteger"), "mine");  // the twin from the row comes second
  const auto row = AllKindsRows()[0];
  for (size_t f = 0; f < std::size(kAllKinds); ++f) {
    SCOPED_TRACE(kAllKinds[f].name);
    // The row's properties start at index 1, after the one that was already there.
    EXPECT_TRUE(SameVariant(e.vGetPropObj(static_cast<int>(f) + 1)->PropValue(), row[f]));
  }
}

TEST(DataSetRows, RowToObjSkipsUnnamedFields) {
  TCFDataSet ds;
  ds.AddFieldDef("a", TFieldType::ftInteger);
  // A field with an empty name gets no property, so only a and b appear.
  ds.AddFieldDef("", TFieldType::ftInteger);
  ds.AddFieldDef("b", TFieldType::ftString);
  ds.CreateDataSet();
  ds.Append();
  ds.SetFieldValue(0, Variant::Integer(1));
  ds.SetFieldValue(1, Variant::Integer(2));
  ds.SetFieldValue(2, Variant::UString("x"));
  ds.Post();
  TEntClas e;
  e.RowToObj(ds);
  ASSERT_EQ(e.iGetPropCount(), 2);
  EXPECT_EQ(e.vGetPropObj(0)->PropName(), "a");
  EXPECT_EQ(e.vGetPropObj(1)->PropName(), "b");
  // A UString set into an ftString field comes back as an AnsiString.
  EXPECT_TRUE(SameVariant(e.vGetPropObj(1)->PropValue(), Variant::AnsiString("x")));
}

// Counts the references it is handed; the dataset walk must go through the virtual add.
class TCountingEnt : public TEntClas {
 public:
  int added = 0;
  std::string ClassName() const override { return "TCountingEnt"; }
  std::unique_ptr<TEntClas> Create() const override { return std::make_unique<TCountingEnt>(); }
  // Counts the reference, then hands it to the base, so it is still stored.
  void vAddRefObj(std::unique_ptr<TObject> AObj) override {
    ++added;
    TEntClas::vAddRefObj(std::move(AObj));
  }
  using TEntClas::vAddRefObj;
};

// One line per reference: class name, then name=value pairs, such as "TEntClas id=1 name=p1
// score=1.5".
std::vector<std::string> RefSummary(const TEntClas& e) {
  std::vector<std::string> out;
  for (int i = 0; i < e.iGetRefCount(); ++i) {
    const TEntClas* r = e.poGetRefObj(i);
    std::string line = r->ClassName();
    for (int p = 0; p < r->iGetPropCount(); ++p) {
      line += " " + r->vGetPropObj(p)->PropName() + "=" + r->vGetPropObj(p)->PropValue().ToText();
    }
    out.push_back(line);
  }
  return out;
}

TEST(DataSetRows, RefObjFromDataSetMakesOneEntityPerRecord) {
  ASSERT_TRUE(wd::test::kTestEntitiesRegistered);
  struct Case {
    const char* label;
    std::function<std::unique_ptr<TEntClas>()> make;
    const char* className;
    const char* madeClass;
  };
  // An empty class name means the entity's own class. "ttestent" in lower case still finds
  // TTestEnt.
  const Case cases[] = {
      {"own class", [] { return std::make_unique<TEntClas>(); }, "", "TEntClas"},
      {"own subclass", [] { return std::make_unique<TTestEnt>(); }, "", "TTestEnt"},
      {"named subclass", [] { return std::make_unique<TEntClas>(); }, "ttestent", "TTestEnt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto ds = People(3);
    auto e = c.make();
    // The reference added before the walk stays first in the list.
    e->vAddRefObj(std::make_unique<TEntClas>());
    e->vRefObjFromDataSet(*ds, c.className);
    const std::string m = c.madeClass;
    EXPECT_EQ(RefSummary(*e), (std::vector<std::string>{"TEntClas", m + " id=1 name=p1 score=1.5",
                                                        m + " id=2 name=p2 score=2.5",
                                                        m + " id=3 name=p3 score=3.5"}));
    // After the walk the dataset stays active, but has no records and has controls disabled.
    EXPECT_TRUE(ds->Active());
    EXPECT_EQ(ds->RecordCount(), 0);
    EXPECT_TRUE(ds->ControlsDisabled());
  }
}

TEST(DataSetRows, RefObjFromDataSetUsesTheVirtualAdd) {
  auto ds = People(2);
  TCountingEnt e;
  wd::base::ClassRegistry& registry = EntityClasses();
  // Registered under its ClassName, so the empty class name below resolves to it.
  registry.Register("TCountingEnt", [] { return std::make_unique<TCountingEnt>(); });
  e.vRefObjFromDataSet(*ds, "");
  // There are two records, so the override must be called twice.
  EXPECT_EQ(e.added, 2);
  EXPECT_EQ(e.iGetRefCount(), 2);
  EXPECT_EQ(e.poGetRefObj(1)->ClassName(), "TCountingEnt");
}

TEST(DataSetRows, RefObjFromAnInactiveDataSetDoesNothing) {
  auto ds = People(3);
  ds->Close();
  TEntClas e;
  // An inactive dataset adds nothing, is not opened, and keeps its three records.
  e.vRefObjFromDataSet(*ds, "");
  EXPECT_EQ(e.iGetRefCount(), 0);
  EXPECT_FALSE(ds->Active());
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 3);
}

TEST(DataSetRows, RefObjFromDataSetWithAnUnregisteredClass) {
  auto ds = People(3);
  TEntClas e;
  e.vAddRefObj(std::make_unique<TEntClas>());
  // The class is checked before any record is used: the old reference stays and all three records
  // remain.
  EXPECT_EQ(Failure([&] { e.vRefObjFromDataSet(*ds, "TNoSuchEnt"); }),
            "Error: 类TNoSuchEnt没有注册");
  EXPECT_EQ(e.iGetRefCount(), 1);
  EXPECT_TRUE(ds->Active());
  EXPECT_EQ(ds->RecordCount(), 3);

  // The entity's own class, when nobody registered it.
  class TUnregisteredEnt : public TEntClas {
   public:
    std::string ClassName() const override { return "TUnregisteredEnt"; }
  } own;
  // An empty name falls back to the entity's own class, which was never registered here.
  EXPECT_EQ(Failure([&] { own.vRefObjFromDataSet(*ds, ""); }), "Error: 类TUnregisteredEnt没有注册");
  EXPECT_EQ(own.iGetRefCount(), 0);
  EXPECT_EQ(ds->RecordCount(), 3);
}

// A class that can be made twice: the walk stops at the third record and keeps the two made.
int gFlakyLeft = 0;

TEST(DataSetRows, RefObjFromDataSetStoppedHalfWayKeepsWhatWasMade) {
  // Registered only once, even if the test runs again in the same process.
  static const bool registered = [] {
    EntityClasses().Register("TFlakyEnt", []() -> std::unique_ptr<TObject> {
      // The count is decremented after the test, so starting from 2 the factory makes two entities
      // and then returns nullptr.
      if (gFlakyLeft-- > 0) return std::make_unique<TEntClas>();
      return nullptr;
    });
    return true;
  }();
  ASSERT_TRUE(registered);
  gFlakyLeft = 2;
  auto ds = People(4);
  TEntClas e;
  // A nullptr from the factory raises the same not-registered error, partway through the walk.
  EXPECT_EQ(Failure([&] { e.vRefObjFromDataSet(*ds, "TFlakyEnt"); }), "Error: 类TFlakyEnt没有注册");
  EXPECT_EQ(RefSummary(e), (std::vector<std::string>{"TEntClas id=1 name=p1 score=1.5",
                                                     "TEntClas id=2 name=p2 score=2.5"}));
  EXPECT_TRUE(ds->Active());
  // After the failed walk all four records are still there.
  EXPECT_EQ(ds->RecordCount(), 4);
}

}  // namespace
