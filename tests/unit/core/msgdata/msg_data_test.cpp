// The entity record in a real shared-memory block: round trips, the header, the payload limit,
// what a peer may have left in the block, opening failures and the message forms.
#include "core/msgdata/msg_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/entity/ent_clas.h"
#include "platform/base/byte_order.h"
#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/base/stream.h"
#include "platform/os/messages.h"
#include "platform/os/shared_memory.h"
#include "tests/support/shm_names.h"

namespace {

using namespace wd::core;
using wd::os::SharedMemory;
using wd::test::UniqueBlockName;

// These are the debug texts the open tests look for. kOpenFailed is logged for a block that cannot
// be opened, and kMapFailed for one that opens but is smaller than SHARE_MEM_SIZE.
constexpr const char* kOpenFailed = "打开内存映射失败！";
constexpr const char* kMapFailed = "绑定映射内存失败！";

// An entity with every value kind that travels unchanged, and a reference tree.
std::unique_ptr<TEntClas> SampleEntity() {
  auto e = std::make_unique<TEntClas>();
  e->sSetProp("actionstr", "setWDUser");
  // Chinese text, markup characters and a four-byte UTF-8 sequence check that the record carries
  // string bytes unchanged.
  e->sSetProp("actiondata", "张三 <a&b> \xF0\x9F\x98\x80");
  e->iSetProp("plmhandle", -123456);
  // This 64-bit value lies beyond the 32-bit range, and the round trip compares it exactly.
  e->iSetProp64("wdid", int64_t{1} << 53);
  e->dSetProp("ratio", -2.5e-3);
  auto child = std::make_unique<TEntClas>();
  child->sSetProp("name", "child");
  auto stream = std::make_unique<wd::base::TMemoryStream>();
  // The 1000-byte stream under the child makes the record long enough for the truncation cases to
  // cut it short or in the middle.
  const std::vector<uint8_t> blob(1000, 0xAB);
  stream->Write(blob.data(), blob.size());
  child->vAddRefObj(std::move(stream));
  e->vAddRefObj(std::move(child));
  return e;
}

// An entity whose stream is exactly `size` bytes: one memory-stream reference padded to fit.
std::unique_ptr<TEntClas> EntityOfStreamSize(size_t size) {
  auto e = std::make_unique<TEntClas>();
  e->vAddRefObj(std::make_unique<wd::base::TMemoryStream>());
  // The record is measured with an empty stream first. The stream adds its bytes one for one, so
  // padding it with size - base bytes yields exactly size, as the asserts on the result check.
  // size must be at least base, or the subtraction wraps.
  const size_t base = e->vSaveToBytes().size();
  // The measuring stream is dropped before the padded one is added, so the reference count stays
  // at one.
  e->ObjRef().clear();
  auto stream = std::make_unique<wd::base::TMemoryStream>();
  const std::vector<uint8_t> fill(size - base, 0x5A);
  stream->Write(fill.data(), fill.size());
  e->vAddRefObj(std::move(stream));
  return e;
}

// Holds properties and a reference, so a test can see that it was cleared.
void Prefill(TEntClas& e) {
  e.sSetProp("stale", "old");
  e.vAddRefObj(std::make_unique<TEntClas>());
}

// A failed GetData is expected to leave the target in this state: no properties and no references.
bool IsEmpty(const TEntClas& e) { return e.iGetPropCount() == 0 && e.iGetRefCount() == 0; }

// The test plays the peer that owns the block.
class MsgDataTest : public ::testing::Test {
 protected:
  // Each test creates its own block under a unique name and acts as its owner. TRecvMsgData then
  // opens this existing block.
  void SetUp() override { block_ = SharedMemory::Create(name_, SHARE_MEM_SIZE); }

  // Reads the block raw and little-endian, as a peer would: offset 0 is the payload count, offset
  // 4 the stat word, and the payload starts at offset 8.
  int32_t RawInt(size_t offset) const {
    return wd::base::LoadLE<int32_t>(block_->View().data() + offset);
  }
  void PutRawInt(size_t offset, int32_t v) { wd::base::StoreLE(block_->View().data() + offset, v); }
  // Writes the payload bytes first, then the count at offset 0, as a peer would.
  void PutPayload(const std::vector<uint8_t>& bytes, int32_t count) {
    std::copy(bytes.begin(), bytes.end(), block_->View().begin() + 8);
    PutRawInt(0, count);
  }
  // A full copy of the block, used to show that a refused call changed no byte.
  std::vector<uint8_t> Snapshot() const { return {block_->View().begin(), block_->View().end()}; }

  const std::string name_ = UniqueBlockName();
  std::unique_ptr<SharedMemory> block_;
};

TEST_F(MsgDataTest, SetDataThenGetDataRoundTripsThroughTheBlock) {
  const auto sent = SampleEntity();
  const std::vector<uint8_t> stream = sent->vSaveToBytes();
  {
    TRecvMsgData writer(name_);
    ASSERT_TRUE(writer.SetData(*sent));
    EXPECT_EQ(writer.GetStat(), MSGDATA_STAT_WRITTEN);
  }
  // The header a peer reads, little-endian; the block outlives the object that wrote it.
  EXPECT_EQ(RawInt(0), static_cast<int32_t>(stream.size()));
  // This is the same stat word GetStat returned above, read raw at offset 4.
  EXPECT_EQ(RawInt(4), 9527);
  EXPECT_TRUE(std::equal(stream.begin(), stream.end(), block_->View().begin() + 8));

  TRecvMsgData reader(name_);
  TEntClas got;
  Prefill(got);
  // GetData replaces the target's contents: the prefilled property goes, and serialising again
  // gives the bytes that were sent.
  ASSERT_TRUE(reader.GetData(got));
  EXPECT_EQ(got.vSaveToBytes(), stream);
  EXPECT_FALSE(got.ExistsProp("stale"));
  EXPECT_EQ(got.sGetProp("actiondata"), "张三 <a&b> \xF0\x9F\x98\x80");
  EXPECT_EQ(got.iGetProp64("wdid"), int64_t{1} << 53);
  ASSERT_EQ(got.iGetRefCount(), 1);
  EXPECT_EQ(got.poGetRefObj(0)->sGetProp("name"), "child");
}

// Bytes beyond the count are stale and never read: a short record after a long one reads back
// as itself.
TEST_F(MsgDataTest, CountAloneBoundsThePayload) {
  TRecvMsgData data(name_);
  ASSERT_TRUE(data.SetData(*SampleEntity()));
  TEntClas small;
  small.iSetProp("errcode", 0);
  const std::vector<uint8_t> smallStream = small.vSaveToBytes();
  // The short record overwrites the start of the long one, and the rest of the block is not
  // cleared. Only the new count at offset 0 limits what GetData reads.
  ASSERT_TRUE(data.SetData(small));
  EXPECT_EQ(RawInt(0), static_cast<int32_t>(smallStream.size()));

  TEntClas got;
  ASSERT_TRUE(data.GetData(got));
  EXPECT_EQ(got.vSaveToBytes(), smallStream);
}

TEST_F(MsgDataTest, CountOutsideThePayloadFailsAndClears) {
  TRecvMsgData data(name_);
  ASSERT_TRUE(data.SetData(*SampleEntity()));
  for (const int32_t count :
       {-1, 409601, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE(count);
    PutRawInt(0, count);
    TEntClas got;
    Prefill(got);
    EXPECT_FALSE(data.GetData(got));
    EXPECT_TRUE(IsEmpty(got));
  }
}

TEST_F(MsgDataTest, PayloadThatDoesNotDecodeFailsAndClears) {
  const std::vector<uint8_t> good = SampleEntity()->vSaveToBytes();
  wd::base::TMemoryStream unknownItem;  // a record whose reference names a class nobody made
  {
    TEntClas e;
    e.vAddRefObj(std::make_unique<TEntClas>());
    std::vector<uint8_t> b = e.vSaveToBytes();
    const std::string from = "TEntClas", to = "TNobody!";
    // The item's class name is the second "TEntClas" in the record.
    auto it = std::search(b.begin() + 1, b.end(), from.begin(), from.end());
    // The first search finds the root's class name and the second finds the item's. Replacing it
    // with another eight bytes keeps every length field valid, so only the class lookup fails.
    it = std::search(it + 1, b.end(), from.begin(), from.end());
    ASSERT_NE(it, b.end());
    std::copy(to.begin(), to.end(), it);
    unknownItem.Write(b.data(), b.size());
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t count;
  };
  // Every count here is within range, including 0 and a full 409600 bytes, so each failure comes
  // from decoding the payload.
  const Case cases[] = {
      {"empty payload", {}, 0},
      {"garbage", {1, 2, 3, 4, 5, 6, 7}, 7},
      {"record cut short by one byte", good, static_cast<int32_t>(good.size()) - 1},
      {"count cuts the record in the middle", good, static_cast<int32_t>(good.size()) / 2},
      {"largest payload of 0xFF bytes", std::vector<uint8_t>(409600, 0xFF), 409600},
      {"unregistered item class", unknownItem.Bytes(),
       static_cast<int32_t>(unknownItem.Bytes().size())},
  };
  TRecvMsgData data(name_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutPayload(c.bytes, c.count);
    TEntClas got;
    Prefill(got);
    EXPECT_FALSE(data.GetData(got));
    EXPECT_TRUE(IsEmpty(got));
  }
}

TEST_F(MsgDataTest, PayloadLimitIs409600Bytes) {
  TRecvMsgData data(name_);

  // This record is exactly at the limit; it is written, counted and read back whole.
  const auto fits = EntityOfStreamSize(409600);
  ASSERT_EQ(fits->vSaveToBytes().size(), 409600u);
  ASSERT_TRUE(data.SetData(*fits));
  EXPECT_EQ(RawInt(0), 409600);
  TEntClas got;
  ASSERT_TRUE(data.GetData(got));
  EXPECT_EQ(got.vSaveToBytes(), fits->vSaveToBytes());

  // A known record is written first, so that each refused write can be shown to leave the block
  // exactly as it was.
  ASSERT_TRUE(data.SetData(*SampleEntity()));
  const std::vector<uint8_t> before = Snapshot();
  // The sizes are one byte over, eight bytes over and 2 << 20 bytes. SetData refuses each of them.
  for (const size_t size : {size_t{409601}, size_t{409608}, size_t{2} << 20}) {
    SCOPED_TRACE(size);
    const auto tooBig = EntityOfStreamSize(size);
    ASSERT_EQ(tooBig->vSaveToBytes().size(), size);
    EXPECT_FALSE(data.SetData(*tooBig));
    // A refused SetData also clears the entity it was given.
    EXPECT_TRUE(IsEmpty(*tooBig));
    EXPECT_TRUE(Snapshot() == before) << "the block changed";
  }
}

// Without a view of its own an object reads only a block it is given, and never writes.
TEST_F(MsgDataTest, ObjectWithoutViewOfItsOwn) {
  // The temporary object writes a record and is destroyed at once; the record stays in the block.
  TRecvMsgData(name_).SetData(*SampleEntity());
  const std::vector<uint8_t> before = Snapshot();

  // With no view of its own this object never opens the name, so calls without a block fail and
  // leave the entity as it was.
  TMsgData plain("unused");
  TEntClas e;
  Prefill(e);
  EXPECT_FALSE(plain.GetData(e));
  EXPECT_FALSE(plain.SetData(e));
  EXPECT_TRUE(e.ExistsProp("stale")) << "untouched when there is no block";
  // Even with a block passed in, this object writes nothing and leaves the entity untouched.
  EXPECT_FALSE(plain.SetData(e, block_.get()));
  EXPECT_TRUE(e.ExistsProp("stale"));
  // GetStat reads 0, and SetDataStat changes nothing, as the snapshot confirms.
  EXPECT_EQ(plain.GetStat(), 0);
  plain.SetDataStat(77);
  EXPECT_TRUE(Snapshot() == before);

  // Reading from a block passed in does work.
  ASSERT_TRUE(plain.GetData(e, block_.get()));
  EXPECT_EQ(e.sGetProp("actionstr"), "setWDUser");
}

TEST_F(MsgDataTest, GivenBlockIsUsedInsteadOfTheOwnView) {
  const auto other = SharedMemory::Create(UniqueBlockName(), SHARE_MEM_SIZE);
  TRecvMsgData data(name_);
  auto sent = SampleEntity();
  // Only the other block is written. The own view keeps the zeros a fresh block starts with, in
  // both the count and the stat word.
  ASSERT_TRUE(data.SetData(*sent, other.get()));
  EXPECT_EQ(RawInt(0), 0) << "the own view was written";
  EXPECT_EQ(RawInt(4), 0);

  TEntClas got;
  ASSERT_TRUE(data.GetData(got, other.get()));
  EXPECT_EQ(got.vSaveToBytes(), sent->vSaveToBytes());
  // The own view's count of 0 is an empty payload, which fails to decode, just like the empty case
  // above.
  EXPECT_FALSE(data.GetData(got)) << "the own view holds no record";
}

TEST_F(MsgDataTest, StatWord) {
  TRecvMsgData data(name_);
  PutRawInt(0, 1234);
  // The stat word at offset 4 is written apart from the count at offset 0.
  data.SetDataStat(-7);
  EXPECT_EQ(RawInt(4), -7);
  EXPECT_EQ(RawInt(0), 1234) << "the count is not the stat's";
  EXPECT_EQ(data.GetStat(), -7);
  PutRawInt(4, 9527);
  // GetStat reads the block on each call, so a value the peer puts there shows at once.
  EXPECT_EQ(data.GetStat(), 9527);
}

// The peer shrinks the block while we hold it mapped: every access fails, none faults.
TEST_F(MsgDataTest, BlockShrunkByThePeerFailsInsteadOfFaulting) {
  TRecvMsgData data(name_);
  ASSERT_TRUE(data.SetData(*SampleEntity()));
  // The shared object shrinks to 64 bytes under the live mapping. Touching mapped pages past the
  // new end would raise SIGBUS, and the calls below fail instead.
  ASSERT_EQ(::ftruncate(block_->Fd(), 64), 0);

  TEntClas got;
  Prefill(got);
  EXPECT_FALSE(data.GetData(got));
  EXPECT_TRUE(IsEmpty(got));
  auto sent = SampleEntity();
  EXPECT_FALSE(data.SetData(*sent));
  EXPECT_TRUE(IsEmpty(*sent));
  // GetStat returns 0, even though offset 4 lies within the remaining 64 bytes.
  EXPECT_EQ(data.GetStat(), 0);
  data.SetDataStat(1);
  struct stat st {};
  ASSERT_EQ(::fstat(block_->Fd(), &st), 0);
  // The size is still 64, so nothing grew the block back.
  EXPECT_EQ(st.st_size, 64);
}

TEST(MsgDataOpenTest, FailuresAbortWithTheirDebugText) {
  const std::string small = UniqueBlockName();
  // One byte short of SHARE_MEM_SIZE: this block opens, but the mapping step refuses it.
  const auto smallBlock = SharedMemory::Create(small, SHARE_MEM_SIZE - 1);
  struct Case {
    std::string name;
    const char* text;
    const char* notText;
  };
  const Case cases[] = {
      {UniqueBlockName(), kOpenFailed, kMapFailed},      // no such block
      {"wd-test/escape", kOpenFailed, kMapFailed},       // not one path component
      {std::string(300, 'n'), kOpenFailed, kMapFailed},  // too long
      {small, kMapFailed, kOpenFailed},                  // smaller than SHARE_MEM_SIZE
  };
  // Each failure logs its own text and then throws AbortError with a fixed message, so only the
  // sink tells the two failures apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wd::base::DebugSink sink;
    try {
      TRecvMsgData data(c.name);
      ADD_FAILURE() << "opened";
    } catch (const wd::base::AbortError& e) {
      EXPECT_STREQ(e.what(), "Operation aborted");
    }
    EXPECT_TRUE(sink.Contains(c.text));
    EXPECT_FALSE(sink.Contains(c.notText));
  }
}

// /dev/shm is shared by all users: a block of that name made by someone else is not ours.
TEST(MsgDataOpenTest, RefusesBlockOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a block to another user";
  const std::string name = UniqueBlockName();
  const auto block = SharedMemory::Create(name, SHARE_MEM_SIZE);
  // The block is given to uid and gid 65534, which differ from root's, so the open is refused on
  // ownership.
  ASSERT_EQ(::fchown(block->Fd(), 65534, 65534), 0);
  wd::base::DebugSink sink;
  EXPECT_THROW(TRecvMsgData data(name), wd::base::AbortError);
  EXPECT_TRUE(sink.Contains(kOpenFailed));
  TEntClas e;
  const std::vector<uint8_t> bytes(name.begin(), name.end());
  // The message form refuses the foreign block as well, returning False rather than throwing.
  EXPECT_FALSE(TMsgData::GetDataByMsg(wd::os::MakeCopyDataMessage(0, 0, bytes), e));
}

TEST(MsgDataNameTest, EmptyNameTakesNewGuid) {
  // An empty name gets a new GUID in upper-case hex inside braces, 38 characters long (32 digits,
  // 4 hyphens, 2 braces). Two objects get different GUIDs, and a given name is kept as it is.
  const std::regex guid(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
  TMsgData a(""), b("");
  EXPECT_EQ(a.ShareName().size(), 38u);
  EXPECT_TRUE(std::regex_match(a.ShareName(), guid)) << a.ShareName();
  EXPECT_TRUE(std::regex_match(b.ShareName(), guid)) << b.ShareName();
  EXPECT_NE(a.ShareName(), b.ShareName());
  EXPECT_EQ(TMsgData("given").ShareName(), "given");
}

// The message forms: a WM_COPYDATA record whose bytes name the block.
class MsgDataMessageTest : public MsgDataTest {
 protected:
  wd::os::Message CopyData(const std::string& bytes) const {
    // The message payload is the name bytes, with no terminator unless the caller adds one.
    return wd::os::MakeCopyDataMessage(0, 0, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
};

TEST_F(MsgDataMessageTest, ConstructorTakesTheNameUpToTheTerminator) {
  // The name ends at the first zero byte, so the trailing "junk" is ignored, and a name without a
  // terminator works too.
  for (const std::string& bytes : {name_ + std::string("\0junk", 5), name_}) {
    SCOPED_TRACE(bytes.size());
    // The stat word is cleared so that each SetData's write to it is seen anew.
    PutRawInt(4, 0);
    TRecvMsgData data(CopyData(bytes));
    EXPECT_EQ(data.ShareName(), name_);
    TEntClas e;
    e.iSetProp("n", 1);
    ASSERT_TRUE(data.SetData(e));
    EXPECT_EQ(RawInt(4), 9527);
  }
  wd::base::DebugSink sink;
  // A leading zero byte gives an empty name, and the message constructor aborts instead of taking
  // a GUID.
  EXPECT_THROW(TRecvMsgData data(CopyData(std::string("\0", 1) + name_)), wd::base::AbortError);
  wd::os::Message notCopyData = CopyData(name_);
  // Any other message number is refused as well.
  notCopyData.msg = 9024;
  EXPECT_THROW(TRecvMsgData data(notCopyData), wd::base::AbortError);
  // Each of the two refusals writes exactly one debug line.
  EXPECT_EQ(sink.Lines().size(), 2u);
  EXPECT_TRUE(sink.Contains(kOpenFailed));
}

TEST_F(MsgDataMessageTest, ClassFunctionsReadAndWriteTheNamedBlock) {
  // The class functions open the block named in the message just for the one call.
  const wd::os::Message msg = CopyData(name_ + '\0');
  auto sent = SampleEntity();
  ASSERT_TRUE(TMsgData::SetDataByMsg(msg, *sent));
  EXPECT_EQ(RawInt(4), 9527);
  TEntClas got;
  ASSERT_TRUE(TMsgData::GetDataByMsg(msg, got));
  EXPECT_EQ(got.vSaveToBytes(), sent->vSaveToBytes());

  // Another message number, or a block that cannot be opened: False, the entity untouched.
  wd::os::Message other = msg;
  other.msg = 9024;
  wd::os::Message missing = CopyData(UniqueBlockName());
  for (const wd::os::Message* m : {&other, &missing}) {
    TEntClas e;
    Prefill(e);
    EXPECT_FALSE(TMsgData::GetDataByMsg(*m, e));
    EXPECT_FALSE(TMsgData::SetDataByMsg(*m, e));
    EXPECT_TRUE(e.ExistsProp("stale"));
  }

  // A bad count read through the message: False, the entity cleared.
  PutRawInt(0, -1);
  TEntClas e;
  Prefill(e);
  EXPECT_FALSE(TMsgData::GetDataByMsg(msg, e));
  EXPECT_TRUE(IsEmpty(e));
  // An oversize entity through the message: False, the block unchanged.
  const std::vector<uint8_t> before = Snapshot();
  // The oversize check comes before any write, so the block stays as it was.
  EXPECT_FALSE(TMsgData::SetDataByMsg(msg, *EntityOfStreamSize(409601)));
  EXPECT_TRUE(Snapshot() == before);
}

}  // namespace
