// The entity's binary stream form: exact bytes, value codes, reference trees, reader and writer
// errors, the stream/byte/file entry points and the change hook during reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/entity/cf_dataset.h"
#include "core/entity/ent_clas.h"
#include "entity_test_classes.h"
#include "platform/base/errors.h"
#include "platform/base/stream.h"
#include "record_bytes.h"
#include "tests/support/file_data.h"

namespace {

namespace fs = std::filesystem;
using namespace wd::core;
using wd::base::TMemoryStream;
using wd::test::Bytes;
using wd::test::RecordBytes;

// Reads pairs of hex digits into bytes and skips every other character, so spaces can group the
// digits. Example: "4F 6" gives the single byte 0x4F, because a trailing lone digit never
// completes a pair and is dropped.
Bytes Hex(std::string_view hex) {
  Bytes out;
  int hi = -1;
  for (const char c : hex) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else
      continue;
    // The first digit of a pair waits in hi. The second completes it as hi * 16 + v, so '4' then
    // 'F' gives 4 * 16 + 15 = 79, which is 0x4F.
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

// Writes each UTF-16 code unit as its low byte followed by its high byte, so u"a" gives 61 00.
// Surrogate pairs are not joined: an emoji gives four bytes, one unit at a time.
Bytes Utf16Le(std::u16string_view s) {
  Bytes out;
  for (const char16_t c : s) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

// Never registered: the writer must refuse it as an item.
class TUnregisteredStreamEnt : public TEntClas {
 public:
  // Create returns a fresh object of the same class, so only the missing registration sets it
  // apart from an ordinary entity item.
  std::string ClassName() const override { return "TUnregisteredStreamEnt"; }
  std::unique_ptr<TEntClas> Create() const override {
    return std::make_unique<TUnregisteredStreamEnt>();
  }
};

// Records the change hook's calls and whether the property was already in place.
class TRecordingEnt : public TEntClas {
 public:
  // The present flag is taken at the moment of the hook call, so a test can tell whether the
  // property was appended before or after the hook ran.
  struct Call {
    std::string name;
    Variant value;
    bool present;
  };
  std::string ClassName() const override { return "TRecordingEnt"; }
  // Records the name, the value and the result of ExistsProp for every call.
  void DoPropValueChange(const std::string& APropName, const Variant& AValue) override {
    calls.push_back({APropName, AValue, ExistsProp(APropName)});
  }
  std::vector<Call> calls;
};

// Runs once when the program loads, before any test, because it initialises a namespace-scope
// constant. The value is never read, hence [[maybe_unused]]. The factory for TStreamTestPlain
// returns a TObjProp, which gives the reader a registered name of the wrong kind.
[[maybe_unused]] const bool kRegistered = [] {
  wd::test::RegisterTestEntities();  // TTwoListEnt
  // A registered class that is neither an entity nor a dataset.
  EntityClasses().Register("TStreamTestPlain", [] { return std::make_unique<TObjProp>(); });
  return true;
}();

// The message of the exception of type E that f throws; a test failure when it throws
// nothing or something else.
template <typename E, typename F>
std::string MessageOf(F&& f) {
  // E is caught first, so the expected type wins over the std::exception clause. Any other
  // std::exception is recorded as a failure. An exception outside std::exception is not caught
  // here and leaves the function.
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception: " << e.what();
    return {};
  }
  // Reached only when f returned normally.
  ADD_FAILURE() << "nothing thrown";
  return {};
}

// Builds a named, active dataset with two records. The first size, 5000000000, does not fit in 32
// bits, so it needs the ftLargeint field. The second record never sets size, and the round-trip
// test expects that field to read back as null.
std::unique_ptr<TCFDataSet> MakeDataSet(std::string name) {
  auto ds = std::make_unique<TCFDataSet>();
  ds->SetName(std::move(name));
  ds->AddFieldDef("file", TFieldType::ftWideString);
  ds->AddFieldDef("size", TFieldType::ftLargeint);
  ds->CreateDataSet();
  ds->Append();
  ds->SetFieldValue("file", Variant::UString("报告.pdf"));
  ds->SetFieldValue("size", Variant::Int64(5000000000));
  ds->Post();
  ds->Append();
  ds->SetFieldValue("file", Variant::UString("b.txt"));
  ds->Post();
  return ds;
}

// Size and packet, as a dataset item or the dataset-property form carries them.
Bytes PacketOf(TCFDataSet& ds) {
  TMemoryStream out;
  ds.SaveToStream(out);
  return out.Bytes();
}

// Fills the stream with a fixed pattern and leaves the position at the given value. The term i /
// 251 keeps the i * 7 cycle from repeating every 256 bytes. Example: i = 251 gives (1757 + 1) &
// 0xFF = 222. The position does not change the content, so MakeMemory(n, 3) and MakeMemory(n, 0)
// hold the same bytes.
std::unique_ptr<TMemoryStream> MakeMemory(size_t size, uint64_t position) {
  auto m = std::make_unique<TMemoryStream>();
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
  m->Write(data.data(), data.size());
  m->SetPosition(position);
  return m;
}

// Layout of an entity with no properties and one empty list: a 4-byte class-name length and 8 name
// bytes, a property count of 0, a list count of 1, a 4-byte list-name length and 6 name bytes, and
// an item count of 0. That is 4 + 8 + 4 + 4 + 4 + 6 + 4 = 34 bytes.
const Bytes kEmptyEntity =
    Hex("08000000 54456E74436C6173 00000000 01000000 06000000 4F626A526566 00000000");

// ---- exact bytes ----

TEST(EntityStreamBytes, EmptyEntityIs34Bytes) {
  TEntClas e;
  const Bytes bytes = e.vSaveToBytes();
  EXPECT_EQ(bytes.size(), 34u);
  EXPECT_EQ(bytes, kEmptyEntity);
}

// The one property adds a name length (4), the name (3), a 2-byte type code (02 01 read
// little-endian, which is 258), a byte count (4) and the value (6). The byte count is in bytes,
// not characters: three UTF-16 units give 6.
TEST(EntityStreamBytes, StringPropertyCarriesUtf16Units) {
  TEntClas e;
  e.sSetProp("Key", "abc");
  const Bytes bytes = e.vSaveToBytes();
  EXPECT_EQ(bytes, Hex("08000000 54456E74436C6173 01000000"
                       "03000000 4B6579 0201 06000000 610062006300"
                       "01000000 06000000 4F626A526566 00000000"));
  EXPECT_EQ(bytes.size(), 34u + 4 + 3 + 2 + 4 + 6);
}

// The same name is written with a different type code after the clear: code 3 with four value
// bytes before it, code 17 with one byte after it.
TEST(EntityStreamBytes, IntegerPropertyBeforeAndAfterClearingValues) {
  TEntClas e;
  e.iSetProp("Id", 0x12345678);
  EXPECT_EQ(e.vSaveToBytes(), RecordBytes().head(1).prop("Id", 3).i32(0x12345678).objRef(0).bytes);
  e.vClear(false);  // keeps the name, the value becomes the one-byte zero
  EXPECT_EQ(e.vSaveToBytes(), RecordBytes().head(1).prop("Id", 17).u8(0).objRef(0).bytes);
}

// Only the nested entity and the memory stream are written, so the item count is 2 and not 3. The
// memory stream is written whole, all 100000 bytes from offset 0, even though its position was
// 777.
TEST(EntityStreamBytes, OtherObjectsAreNeitherWrittenNorCounted) {
  TEntClas e;
  e.vAddRefObj(std::make_unique<TEntClas>());
  auto memory = MakeMemory(100000, 777);
  // The content is copied before the stream is moved into the entity, since memory is empty after
  // the move.
  const Bytes content = memory->Bytes();
  e.vAddRefObj(std::move(memory));
  e.vAddRefObj(std::make_unique<TObjProp>("other", Variant::Integer(1)));

  const Bytes bytes = e.vSaveToBytes();
  EXPECT_EQ(bytes, RecordBytes()
                       .head(0)
                       .objRef(2)
                       .name("TEntClas")
                       .raw(kEmptyEntity)
                       .name("TMemoryStream")
                       .i32(100000)
                       .raw(content)
                       .bytes);
  // The written stream is left at its start.
  EXPECT_EQ(e.ObjRef()[1]->ClassName(), "TMemoryStream");
  EXPECT_EQ(static_cast<TMemoryStream&>(*e.ObjRef()[1]).Position(), 0u);
}

// ---- values by type code ----

struct ValueCase {
  // written is the value stored on the entity. readBack is what the reader produces, which for
  // several codes is a different kind or an empty Variant.
  const char* label;
  Variant written;
  // Empty for codes that carry no value bytes.
  Bytes valueBytes;  // what follows the code
  Variant readBack;
};

std::vector<ValueCase> ValueCases() {
  // A low surrogate with no high surrogate before it. The unicode-string code carries such units
  // unchanged, as the "ustring lone surrogate" case shows.
  const std::u16string lone{u'x', char16_t(0xDC00)};
  // Worked cases. Smallint -7 takes four bytes (F9 FF FF FF) and reads back as Integer. Single 1.5
  // is written as an 8-byte double. Currency 12345 is written as the double 1.2345. The codes with
  // no bytes read back as an empty Variant. Both narrow-string kinds are written as counted UTF-8
  // and read back as UString, with malformed or lone units becoming U+FFFD.
  return {
      {"smallint", Variant::Smallint(-7), Hex("F9FFFFFF"), Variant::Integer(-7)},
      {"integer", Variant::Integer(INT32_MIN), Hex("00000080"), Variant::Integer(INT32_MIN)},
      {"single", Variant::Single(1.5f), Hex("000000000000F83F"), Variant::Double(1.5)},
      {"double", Variant::Double(-0.1), Hex("9A9999999999B9BF"), Variant::Double(-0.1)},
      {"currency as amount", Variant::Currency(12345), Hex("8D976E1283C0F33F"),
       Variant::Double(1.2345)},
      {"empty", Variant(), {}, Variant()},
      {"null", Variant::Null(), {}, Variant()},
      {"date", Variant::Date(45000.5), {}, Variant()},
      {"boolean", Variant::Boolean(true), {}, Variant()},
      {"shortint", Variant::ShortInt(-3), {}, Variant()},
      {"word", Variant::Word(65535), {}, Variant()},
      {"longword", Variant::LongWord(4000000000u), {}, Variant()},
      {"uint64", Variant::UInt64(1), {}, Variant()},
      {"olestr", Variant::OleStr(u"wide 中"), RecordBytes().name("wide \xE4\xB8\xAD").bytes,
       Variant::UString(u"wide 中")},
      {"olestr lone surrogate", Variant::OleStr(std::u16string{u'a', char16_t(0xD800)}),
       RecordBytes().name("a\xEF\xBF\xBD").bytes, Variant::UString(u"a\uFFFD")},
      {"ansi string", Variant::AnsiString("ansi 中"), RecordBytes().name("ansi \xE4\xB8\xAD").bytes,
       Variant::UString(u"ansi 中")},
      {"ansi string malformed", Variant::AnsiString("x\xFF"), RecordBytes().name("x\xFF").bytes,
       Variant::UString(u"x\uFFFD")},
      {"byte", Variant::Byte(255), Hex("FF"), Variant::Byte(255)},
      {"int64", Variant::Int64(INT64_MIN), Hex("0000000000000080"), Variant::Int64(INT64_MIN)},
      {"ustring chinese", Variant::UString(u"中文"),
       RecordBytes().i32(4).raw(Utf16Le(u"中文")).bytes, Variant::UString(u"中文")},
      {"ustring emoji", Variant::UString(u"\U0001F600"), Hex("04000000 3DD8 00DE"),
       Variant::UString(u"\U0001F600")},
      {"ustring lone surrogate", Variant::UString(lone), Hex("04000000 7800 00DC"),
       Variant::UString(lone)},
      {"ustring empty", Variant::UString(u""), Hex("00000000"), Variant::UString(u"")},
  };
}

// The written type code must be the value's own VType, even when the value reads back as another
// kind. The value bytes must match the case exactly.
TEST(EntityStreamValues, EachCodeIsWrittenAndReadBackAsItsKind) {
  for (const ValueCase& c : ValueCases()) {
    SCOPED_TRACE(c.label);
    TEntClas e;
    e.SetObjProp("v", c.written);
    const Bytes bytes = e.vSaveToBytes();
    EXPECT_EQ(bytes,
              RecordBytes().head(1).prop("v", c.written.VType()).raw(c.valueBytes).objRef(0).bytes);

    TEntClas back;
    back.vLoadFromBytes(bytes);
    ASSERT_EQ(back.iGetPropCount(), 1);
    EXPECT_EQ(back.vGetPropObj(0)->PropName(), "v");
    const Variant& value = back.vGetPropObj(0)->PropValue();
    EXPECT_EQ(value.VType(), c.readBack.VType());
    // ToText goes into the failure message so a mismatched value can be seen.
    EXPECT_TRUE(value == c.readBack) << value.ToText();
  }
}

// Both "b" and "B" are kept, in file order. iGetProp("B") gives 1, the value of "b", so the lookup
// matches names without regard to case and takes the first hit. Writing the entity back gives the
// original bytes.
TEST(EntityStreamValues, ReadingKeepsOrderAndDuplicateNames) {
  const Bytes bytes = RecordBytes()
                          .head(3)
                          .prop("b", 3)
                          .i32(1)
                          .prop("a", 3)
                          .i32(2)
                          .prop("B", 3)
                          .i32(3)
                          .objRef(0)
                          .bytes;
  TEntClas e;
  e.vLoadFromBytes(bytes);
  ASSERT_EQ(e.iGetPropCount(), 3);
  EXPECT_EQ(e.vGetPropObj(0)->PropName(), "b");
  EXPECT_EQ(e.vGetPropObj(1)->PropName(), "a");
  EXPECT_EQ(e.vGetPropObj(2)->PropName(), "B");
  EXPECT_EQ(e.iGetProp("B"), 1);  // the first match wins
  EXPECT_EQ(e.vSaveToBytes(), bytes);
}

// "\xC3" begins a two-byte UTF-8 sequence, but '(' cannot continue it. PropName shows U+FFFD (EF
// BF BD) in its place, while PropNameBytes and the writer keep the original four bytes.
TEST(EntityStreamValues, NameBytesAreKeptExactly) {
  const std::string rawName = "n\xC3(x";  // malformed UTF-8
  const Bytes bytes = RecordBytes().head(1).prop(rawName, 3).i32(5).objRef(0).bytes;
  TEntClas e;
  e.vLoadFromBytes(bytes);
  ASSERT_EQ(e.iGetPropCount(), 1);
  EXPECT_EQ(e.vGetPropObj(0)->PropNameBytes(), rawName);
  EXPECT_EQ(e.vGetPropObj(0)->PropName(), "n\xEF\xBF\xBD(x");
  EXPECT_EQ(e.vSaveToBytes(), bytes);
}

// A byte count of 5 yields the two whole units "a" and "b". The odd fifth byte is still consumed,
// so the following property "t" is read from the right offset.
TEST(EntityStreamValues, OddUnicodeByteCountDropsTheOddByte) {
  const Bytes bytes = RecordBytes()
                          .head(2)
                          .prop("s", 258)
                          .i32(5)
                          .raw(std::string("a\0b\0X", 5))
                          .prop("t", 3)
                          .i32(9)
                          .objRef(0)
                          .bytes;
  TEntClas e;
  e.vLoadFromBytes(bytes);
  EXPECT_TRUE(e.varGetObjProp("s") == Variant::UString(u"ab"));
  EXPECT_EQ(e.iGetProp("t"), 9);  // the next field starts after all five bytes
}

// ---- reference trees ----

TEST(EntityStreamTree, NestedTreeWithDataSetAndLargeMemoryStreamRoundTrips) {
  // The tree mixes every kind of item: a registered subclass with a second list, a nested entity,
  // memory streams at non-zero positions, two datasets and a TObjProp that the writer drops. The
  // final comparison requires the tree that was read to write the same bytes again.
  TEntClas root;
  root.sSetProp("title", "根");
  root.iSetProp("n", 1);

  auto child = std::make_unique<wd::test::TTwoListEnt>();
  child->sSetProp("level", "1");
  auto grandchild = std::make_unique<TEntClas>();
  grandchild->iSetProp64("size", int64_t{1} << 40);
  grandchild->vAddRefObj(std::make_unique<TEntClas>());
  child->vAddRefObj(std::move(grandchild));
  child->Extra().push_back(MakeMemory(10, 3));
  child->Extra().push_back(MakeDataSet("dsExtra"));
  root.vAddRefObj(std::move(child));
  root.vAddRefObj(MakeDataSet("dsFiles"));
  root.vAddRefObj(MakeMemory(100000, 500));
  root.vAddRefObj(std::make_unique<TObjProp>("other", Variant::Integer(1)));

  const Bytes bytes = root.vSaveToBytes();
  TEntClas back;
  back.vLoadFromBytes(bytes);

  EXPECT_EQ(back.sGetProp("title"), "根");
  EXPECT_EQ(back.iGetProp("n"), 1);
  ASSERT_EQ(back.iGetRefCount(), 3);  // the other object is gone

  // The cast succeeding shows the reader built the child through the factory registered under its
  // class name, not as a plain TEntClas.
  auto* readChild = dynamic_cast<wd::test::TTwoListEnt*>(back.ObjRef()[0].get());
  ASSERT_NE(readChild, nullptr);  // made as its own class
  EXPECT_EQ(readChild->sGetProp("level"), "1");
  ASSERT_EQ(readChild->iGetRefCount(), 1);
  TEntClas* readGrandchild = readChild->poGetRefObj(0);
  EXPECT_EQ(readGrandchild->iGetProp64("size"), int64_t{1} << 40);
  EXPECT_EQ(readGrandchild->iGetRefCount(), 1);
  ASSERT_EQ(readChild->Extra().size(), 2u);
  auto* extraMemory = dynamic_cast<TMemoryStream*>(readChild->Extra()[0].get());
  ASSERT_NE(extraMemory, nullptr);
  // The extra stream was written at position 3, but its whole content is read back.
  EXPECT_EQ(extraMemory->Bytes(), MakeMemory(10, 0)->Bytes());
  auto* extraDs = dynamic_cast<TCFDataSet*>(readChild->Extra()[1].get());
  ASSERT_NE(extraDs, nullptr);
  EXPECT_EQ(extraDs->Name(), "dsExtra");

  auto* ds = dynamic_cast<TCFDataSet*>(back.ObjRef()[1].get());
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->Name(), "dsFiles");
  EXPECT_TRUE(ds->Active());
  ASSERT_EQ(ds->RecordCount(), 2);
  ds->First();
  EXPECT_EQ(ds->FieldValue("file").ToText(), "报告.pdf");
  EXPECT_TRUE(ds->FieldValue("size") == Variant::Int64(5000000000));
  ds->Next();
  // The second record never set size, so it reads back as null and not as 0.
  EXPECT_TRUE(ds->FieldValue("size").IsNull());

  auto* memory = dynamic_cast<TMemoryStream*>(back.ObjRef()[2].get());
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory->Position(), 0u);
  EXPECT_EQ(memory->Bytes(), MakeMemory(100000, 0)->Bytes());

  EXPECT_EQ(back.vSaveToBytes(), bytes);
}

// Class names in the input are matched ignoring ASCII case, and each object created reports its
// own spelling of the class name. The memory item has size 2 followed by the two bytes "hi".
TEST(EntityStreamTree, ItemClassNamesCompareIgnoringAsciiCase) {
  TCFDataSet ds;
  ds.AddFieldDef("x", TFieldType::ftInteger);
  ds.CreateDataSet();
  const Bytes bytes = RecordBytes()
                          .head(0)
                          .objRef(3)
                          .name("tentclas")
                          .raw(kEmptyEntity)
                          .name("TCFDATASET")
                          .name("ds")
                          .raw(PacketOf(ds))
                          .name("tmemorystream")
                          .i32(2)
                          .raw("hi")
                          .bytes;
  TEntClas e;
  e.vLoadFromBytes(bytes);
  ASSERT_EQ(e.iGetRefCount(), 3);
  EXPECT_EQ(e.ObjRef()[0]->ClassName(), "TEntClas");
  EXPECT_EQ(e.ObjRef()[1]->ClassName(), "TCFDataSet");
  EXPECT_EQ(e.ObjRef()[2]->ClassName(), "TMemoryStream");
}

// Depth is counted by following the first item down to an entity with no items. Exactly
// kMaxEntityDepth levels below the root write and read back. One level more is already refused
// when writing, so the writer and the reader keep the same bound.
TEST(EntityStreamTree, TreeAtTheDepthBoundWritesAndReadsBack) {
  auto atBound = wd::test::NestedEntities(kMaxEntityDepth);
  const Bytes bytes = atBound->vSaveToBytes();
  TEntClas back;
  back.vLoadFromBytes(bytes);
  int depth = 0;
  for (TEntClas* e = &back; e->iGetRefCount() > 0; e = e->poGetRefObj(0)) ++depth;
  EXPECT_EQ(depth, kMaxEntityDepth);

  auto beyond = wd::test::NestedEntities(kMaxEntityDepth + 1);
  EXPECT_THROW(beyond->vSaveToBytes(), wd::base::WriteError);
}

// ---- reader errors ----

TEST(EntityStreamReader, UnregisteredItemClassIsRefusedAndEarlierPropertiesStay) {
  // The reader stops at the unknown class with a ReadError. The property read before it stays on
  // the entity, so a failed load is not undone.
  const Bytes bytes = RecordBytes()
                          .head(1)
                          .prop("kept", 3)
                          .i32(5)
                          .objRef(1)
                          .name("TNoSuchClass")
                          .raw(kEmptyEntity)
                          .bytes;
  TEntClas e;
  EXPECT_EQ(MessageOf<wd::base::ReadError>([&] { e.vLoadFromBytes(bytes); }),
            "ClassName：[TNoSuchClass] Not Found！");
  EXPECT_EQ(e.iGetPropCount(), 1);
  EXPECT_EQ(e.iGetProp("kept"), 5);
}

TEST(EntityStreamReader, ItemClassOfTheWrongKindIsRefused) {
  // TStreamTestPlain is registered, but its factory makes a TObjProp, which is neither an entity
  // nor a dataset. It gets the same message as a name that is not registered at all.
  const Bytes plain =
      RecordBytes().head(0).objRef(1).name("TStreamTestPlain").raw(kEmptyEntity).bytes;
  TEntClas e;
  EXPECT_EQ(MessageOf<wd::base::ReadError>([&] { e.vLoadFromBytes(plain); }),
            "ClassName：[TStreamTestPlain] Not Found！");

  // Laid out like a dataset item, but nothing is registered under this name.
  TCFDataSet ds;
  ds.AddFieldDef("x", TFieldType::ftInteger);
  ds.CreateDataSet();
  const Bytes sht =
      RecordBytes().head(0).objRef(1).name("TCFShtDataSet").name("ds").raw(PacketOf(ds)).bytes;
  EXPECT_EQ(MessageOf<wd::base::ReadError>([&] { e.vLoadFromBytes(sht); }),
            "ClassName：[TCFShtDataSet] Not Found！");
}

TEST(EntityStreamReader, ListNameThatIsNoPropertyIsRefused) {
  // A list count of 1 names a list "Foo" that TEntClas does not have. The trailing 0 would have
  // been its item count, but the reader refuses the name before getting there.
  const Bytes bytes = RecordBytes().head(1).prop("kept", 3).i32(5).i32(1).name("Foo").i32(0).bytes;
  TEntClas e;
  EXPECT_EQ(MessageOf<wd::base::ReadError>([&] { e.vLoadFromBytes(bytes); }),
            "TEntClas.Foo Not Exists！");
  EXPECT_EQ(e.iGetProp("kept"), 5);
}

// Once ObjRef has been released, the list named by kEmptyEntity cannot be found. That gives "Not
// Found", unlike the "Not Exists" message for a name that is no property at all.
TEST(EntityStreamReader, ReleasedListIsNotFound) {
  TEntClas e;
  e.vDelRefList(true);
  EXPECT_EQ(MessageOf<wd::base::ReadError>([&] { e.vLoadFromBytes(kEmptyEntity); }),
            "TEntClas.ObjRef Not Found！");
}

TEST(EntityStreamReader, DataSetPropertyFormIsAccepted) {
  auto source = MakeDataSet("rows");
  // Two lists: ObjRef with 0 items, then RefObjsDataSet with a record count of 2. A non-zero count
  // is followed by the dataset's packet. The list name is matched ignoring case, as the second
  // record below spells it in lower case.
  const Bytes withRows = RecordBytes()
                             .head(0)
                             .i32(2)
                             .name("ObjRef")
                             .i32(0)
                             .name("RefObjsDataSet")
                             .i32(2)
                             .raw(PacketOf(*source))
                             .bytes;
  TEntClas e;
  e.vLoadFromBytes(withRows);
  TCFDataSet& ds = e.RefObjsDataSet();
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(e.iGetRefCount(), 0);

  // A record count of 0 carries no packet and empties the dataset.
  const Bytes withoutRows =
      RecordBytes().head(0).i32(2).name("ObjRef").i32(0).name("refobjsdataset").i32(0).bytes;
  e.vLoadFromBytes(withoutRows);
  EXPECT_EQ(e.RefObjsDataSet().RecordCount(), 0);
  // The writer never produces this form.
  EXPECT_EQ(e.vSaveToBytes(), kEmptyEntity);
}

// Every byte count, whether for a name, a value or a memory stream, is refused with RangeError
// when negative, whether it is -1, -2 or INT32_MIN.
TEST(EntityStreamReader, NegativeByteCountsAreRangeErrors) {
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"class name", RecordBytes().i32(-1).bytes},
      {"property name", RecordBytes().head(1).i32(-1).bytes},
      {"unicode value", RecordBytes().head(1).prop("s", 258).i32(-2).bytes},
      {"ansi value", RecordBytes().head(1).prop("s", 256).i32(INT32_MIN).bytes},
      {"list name", RecordBytes().head(0).i32(1).i32(-1).bytes},
      {"item class name", RecordBytes().head(0).objRef(1).i32(-1).bytes},
      {"memory stream size", RecordBytes().head(0).objRef(1).name("TMemoryStream").i32(-1).bytes},
  };
  for (const auto& [label, bytes] : cases) {
    SCOPED_TRACE(label);
    TEntClas e;
    // Padding, so no count is refused for the bytes left before the negative one is read.
    const Bytes padded = RecordBytes().raw(bytes).raw(std::string(32, '\0')).bytes;
    EXPECT_THROW(e.vLoadFromBytes(padded), wd::base::RangeError);
  }
}

// Negative property, list and item counts are read as zero and raise no error. Each load first
// clears the entity, so the old property and the old item are gone afterwards.
TEST(EntityStreamReader, NegativeCountsReadAsNone) {
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"properties", RecordBytes().head(-1).objRef(0).bytes},
      {"lists", RecordBytes().head(0).i32(-3).bytes},
      {"items", RecordBytes().head(0).objRef(-1).bytes},
  };
  for (const auto& [label, bytes] : cases) {
    SCOPED_TRACE(label);
    TEntClas e;
    e.sSetProp("old", "x");
    e.vAddRefObj(std::make_unique<TEntClas>());
    e.vLoadFromBytes(bytes);  // clears first
    EXPECT_EQ(e.iGetPropCount(), 0);
    EXPECT_EQ(e.iGetRefCount(), 0);
  }
}

// Each count asks for more bytes or elements than remain, for example a class-name length of 9
// with only 8 bytes after it, or a dataset packet of 1000 bytes with only 4 present. Empty input
// fails because not even the first count can be read.
TEST(EntityStreamReader, CountsBeyondTheDataAreReadErrors) {
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty input", {}},
      {"class name", RecordBytes().i32(9).raw("TEntClas").bytes},
      {"properties", RecordBytes().head(INT32_MAX).bytes},
      {"lists", RecordBytes().head(0).i32(1000).bytes},
      {"items", RecordBytes().head(0).objRef(INT32_MAX).bytes},
      {"memory stream",
       RecordBytes().head(0).objRef(1).name("TMemoryStream").i32(100).raw("short").bytes},
      {"dataset packet",
       RecordBytes().head(0).objRef(1).name("TCFDataSet").name("d").i32(1000).raw("WDDS").bytes},
  };
  for (const auto& [label, bytes] : cases) {
    SCOPED_TRACE(label);
    TEntClas e;
    EXPECT_THROW(e.vLoadFromBytes(bytes), wd::base::ReadError);
  }
}

TEST(EntityStreamReader, ChangeHookRunsPerPropertyOnlyWhenSwitchedOn) {
  // Three properties: code 2 with four bytes, code 258 with the two bytes "z" and 0, and code 11
  // with no value bytes.
  const Bytes bytes = RecordBytes()
                          .head(3)
                          .prop("a", 2)
                          .i32(7)
                          .prop("b", 258)
                          .i32(2)
                          .raw("z")
                          .raw(std::string(1, '\0'))
                          .prop("c", 11)
                          .objRef(0)
                          .bytes;
  TRecordingEnt e;
  e.vLoadFromBytes(bytes);
  EXPECT_TRUE(e.calls.empty());

  // Only after the switch is on does each property read call the hook, once per property and in
  // file order. The second load also clears the entity first, so the calls cover only this read.
  e.SetTrigPropValueChange(true);
  e.vLoadFromBytes(bytes);
  ASSERT_EQ(e.calls.size(), 3u);
  EXPECT_EQ(e.calls[0].name, "a");
  EXPECT_TRUE(e.calls[0].value == Variant::Integer(7));  // as read, not as written
  EXPECT_EQ(e.calls[1].name, "b");
  EXPECT_TRUE(e.calls[1].value == Variant::UString(u"z"));
  EXPECT_EQ(e.calls[2].name, "c");
  EXPECT_TRUE(e.calls[2].value.IsEmpty());
  for (const auto& call : e.calls)
    EXPECT_TRUE(call.present) << call.name << " is appended before the hook";
}

// ---- stream and file forms ----

TEST(EntityStreamForms, StreamFormsWriteAndReadAtThePosition) {
  // vSaveToStream writes at the stream's current position, which is just after "HDR" because Write
  // advances it. vLoadFromStream with false reads from the current position, while true reads from
  // the start of the stream.
  TEntClas e;
  e.sSetProp("k", "v");
  const Bytes record = e.vSaveToBytes();

  TMemoryStream stream;
  stream.Write("HDR", 3);
  e.vSaveToStream(stream);
  EXPECT_EQ(stream.Bytes(), RecordBytes().raw("HDR").raw(record).bytes);

  TEntClas back;
  stream.SetPosition(3);
  back.vLoadFromStream(stream, false);
  EXPECT_EQ(back.sGetProp("k"), "v");
  // From the beginning the header is read as the class name's count.
  EXPECT_THROW(back.vLoadFromStream(stream, true), wd::base::ReadError);

  // The position is at the end, yet loading with true still finds the whole record, because
  // reading restarts from the beginning.
  TMemoryStream plain(record);
  plain.SetPosition(record.size());
  back.vLoadFromStream(plain, true);
  EXPECT_EQ(back.sGetProp("k"), "v");
}

// The three entities fail at different points: a dataset that was never created, an unregistered
// entity class after a property is already written, and an empty dataset one level down. In every
// case the target stream must keep both its bytes and its position, so no part of the record
// reaches it.
TEST(EntityStreamForms, FailedWriteLeavesTheTargetUnchanged) {
  auto withEmptyDataSet = [] {
    auto e = std::make_unique<TEntClas>();
    e->vAddRefObj(std::make_unique<TCFDataSet>());  // holds no data
    return e;
  };
  auto withUnregisteredItem = [] {
    auto e = std::make_unique<TEntClas>();
    e->sSetProp("first", "written before the failure");
    e->vAddRefObj(std::make_unique<TUnregisteredStreamEnt>());
    return e;
  };
  auto withDeepEmptyDataSet = [] {
    auto e = std::make_unique<TEntClas>();
    auto child = std::make_unique<wd::test::TTwoListEnt>();
    child->Extra().push_back(std::make_unique<TCFDataSet>());
    e->vAddRefObj(std::move(child));
    return e;
  };
  // Built inside a lambda because elements of an initializer list are const and cannot be moved
  // from, so a list of unique_ptr pairs cannot be written as a braced initializer.
  const std::vector<std::pair<const char*, std::unique_ptr<TEntClas>>> cases = [&] {
    std::vector<std::pair<const char*, std::unique_ptr<TEntClas>>> v;
    v.emplace_back("dataset without data", withEmptyDataSet());
    v.emplace_back("unregistered entity class", withUnregisteredItem());
    v.emplace_back("dataset without data further down", withDeepEmptyDataSet());
    return v;
  }();
  for (const auto& [label, e] : cases) {
    SCOPED_TRACE(label);
    EXPECT_THROW(e->vSaveToBytes(), wd::base::WriteError);

    TMemoryStream target;
    target.Write("keep", 4);
    target.SetPosition(2);
    EXPECT_THROW(e->vSaveToStream(target), wd::base::WriteError);
    EXPECT_EQ(target.Bytes(), RecordBytes().raw("keep").bytes);
    EXPECT_EQ(target.Position(), 2u);
  }
}

// dir_ is the temporary folder from TempDirTest. FileBytes turns the file's content into the byte
// vector that the writer returns.
class EntityStreamFiles : public wd::test::TempDirTest {
 protected:
  static Bytes FileBytes(const fs::path& p) {
    const std::string bytes = wd::test::ReadAll(p);
    return Bytes(bytes.begin(), bytes.end());
  }
};

// The target lies under two folders that do not exist yet, and saving creates them. The second
// save is much smaller, and the file must then equal its bytes exactly, so no tail of the
// 50-property record may remain.
TEST_F(EntityStreamFiles, SaveCreatesTheFolderAndOverwrites) {
  const fs::path file = dir_ / "a" / "b" / "ent.bin";
  TEntClas big;
  for (int i = 0; i < 50; ++i) big.sSetProp("p" + std::to_string(i), "value");
  big.vSaveToFile(file.string());
  EXPECT_EQ(FileBytes(file), big.vSaveToBytes());

  TEntClas small;
  small.iSetProp("n", 3);
  small.vSaveToFile(file.string());
  EXPECT_EQ(FileBytes(file), small.vSaveToBytes());

  TEntClas back;
  back.vLoadFromFile(file.string());
  EXPECT_EQ(back.iGetPropCount(), 1);
  EXPECT_EQ(back.iGetProp("n"), 3);
}

// The failed save must leave the earlier file byte for byte. The folder must still hold exactly
// one entry, so no leftover file remains beside it.
TEST_F(EntityStreamFiles, FailedSaveLeavesTheFileAsItWas) {
  const fs::path file = dir_ / "ent.bin";
  TEntClas good;
  good.iSetProp("n", 1);
  good.vSaveToFile(file.string());

  TEntClas bad;
  bad.vAddRefObj(std::make_unique<TCFDataSet>());
  EXPECT_THROW(bad.vSaveToFile(file.string()), wd::base::WriteError);
  EXPECT_EQ(FileBytes(file), good.vSaveToBytes());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// An empty file clears the entity and raises no error, whereas empty input given as bytes is a
// ReadError.
TEST_F(EntityStreamFiles, EmptyFileLeavesTheEntityEmpty) {
  const fs::path file = dir_ / "empty.bin";
  std::ofstream(file).close();
  TEntClas e;
  e.sSetProp("old", "x");
  e.vAddRefObj(std::make_unique<TEntClas>());
  e.vLoadFromFile(file.string());
  EXPECT_EQ(e.iGetPropCount(), 0);
  EXPECT_EQ(e.iGetRefCount(), 0);
}

// The entity is cleared before the file is opened, so even this failing load removes the old
// property.
TEST_F(EntityStreamFiles, MissingFileIsAFileErrorAfterClearing) {
  TEntClas e;
  e.sSetProp("old", "x");
  EXPECT_THROW(e.vLoadFromFile((dir_ / "missing.bin").string()), wd::base::FileError);
  EXPECT_EQ(e.iGetPropCount(), 0);
}

// A regular file stands where a folder must be created, so the save raises FileError.
TEST_F(EntityStreamFiles, FolderThatCannotBeCreatedIsAFileError) {
  const fs::path blocker = dir_ / "blocker";
  std::ofstream(blocker).close();
  TEntClas e;
  EXPECT_THROW(e.vSaveToFile((blocker / "ent.bin").string()), wd::base::FileError);
}

}  // namespace
