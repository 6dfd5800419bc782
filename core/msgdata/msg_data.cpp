/*
 * Passes an entity between processes through a named shared-memory block. The block holds an int32
 * payload length at offset 0, an int32 status at offset 4 and the entity's binary stream from
 * offset 8, all little-endian. TMsgData holds the block name, a new GUID text when none is given,
 * and an owned block; TRecvMsgData opens that block when constructed and throws AbortError if it
 * cannot. GetDataByMsg and SetDataByMsg instead open the block named in a WM_COPYDATA message for
 * a single call, and release it on return. A failed read or write clears the entity and returns
 * false.
 */
#include "msg_data.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <vector>

#include "core/common/common.h"
#include "platform/base/byte_order.h"
#include "platform/base/debug.h"
#include "platform/base/errors.h"

namespace wd::core {

namespace {

constexpr size_t kCountOffset = 0;
constexpr size_t kStatOffset = 4;
constexpr size_t kPayloadOffset = 8;

// The name a WM_COPYDATA message carries: its bytes up to the first NUL. Empty for any other
// message.
std::string ShareNameFromMessage(const os::Message& msg) {
  // Without a NUL, the whole data becomes the name.
  const auto copyData = os::AsCopyData(msg);
  if (!copyData) return {};
  const auto bytes = copyData->data;
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return std::string(bytes.begin(), end);
}

bool ReadEntity(const os::SharedMemory& block, TEntClas& entity) {
  try {
    std::array<uint8_t, 4> countBytes{};
    if (block.Read(kCountOffset, countBytes)) {
      const int32_t count = base::LoadLE<int32_t>(countBytes.data());
      // The length is checked against kMsgDataMaxPayload before anything is allocated, so a
      // negative or oversized value from the peer is rejected and the entity cleared.
      if (count >= 0 && count <= kMsgDataMaxPayload) {
        // Copied out first: the peer's bytes must not change under the decoder.
        std::vector<uint8_t> payload(static_cast<size_t>(count));
        if (block.Read(kPayloadOffset, payload)) {
          // Decoding errors thrown by vLoadFromBytes are caught below, so callers see only false.
          entity.vClear(true);
          entity.vLoadFromBytes(payload);
          return true;
        }
      }
    }
  } catch (const std::exception&) {
    // A payload that does not decode: the read failed.
  }
  entity.vClear(true);
  return false;
}

bool WriteEntity(os::SharedMemory& block, TEntClas& entity) {
  try {
    const std::vector<uint8_t> stream = entity.vSaveToBytes();
    if (stream.size() <= static_cast<size_t>(kMsgDataMaxPayload)) {
      std::vector<uint8_t> out(kPayloadOffset + stream.size());
      base::StoreLE(out.data() + kCountOffset, static_cast<int32_t>(stream.size()));
      // The status is set to MSGDATA_STAT_WRITTEN in the same buffer as the length and payload,
      // and all three go out in one Write call.
      base::StoreLE(out.data() + kStatOffset, MSGDATA_STAT_WRITTEN);
      std::copy(stream.begin(), stream.end(), out.begin() + kPayloadOffset);
      if (block.Write(0, out)) return true;
    }
  } catch (const std::exception&) {
    // An entity the writer refuses: the write failed.
  }
  // A failed write also clears the caller's entity. This happens whether the stream was too large,
  // the writer threw or the block refused the bytes.
  entity.vClear(true);
  return false;
}

std::unique_ptr<os::SharedMemory> OpenByMessage(const os::Message& msg) {
  if (msg.msg != os::WM_COPYDATA) return nullptr;
  try {
    // Only SharedMemoryError becomes nullptr; other exceptions propagate.
    return os::SharedMemory::Open(ShareNameFromMessage(msg), SHARE_MEM_SIZE);
  } catch (const os::SharedMemoryError&) {
    return nullptr;
  }
}

}  // namespace

TMsgData::TMsgData(std::string_view AShareName)
    : FShareName(AShareName.empty() ? NewGuidText() : std::string(AShareName)) {}

TMsgData::~TMsgData() = default;

bool TMsgData::GetData(TEntClas& AClas, os::SharedMemory* AShareMem) {
  // A given block takes priority over the owned one; with neither, the read fails without touching
  // AClas.
  os::SharedMemory* block = AShareMem != nullptr ? AShareMem : FShareMem.get();
  if (block == nullptr) return false;
  return ReadEntity(*block, AClas);
}

bool TMsgData::SetData(TEntClas& AClas, os::SharedMemory* AShareMem) {
  // Requires an owned block even when AShareMem is given.
  if (!FShareMem) return false;
  return WriteEntity(AShareMem != nullptr ? *AShareMem : *FShareMem, AClas);
}

int32_t TMsgData::GetStat() const {
  std::array<uint8_t, 4> bytes{};
  // A result of 0 can mean no block, a failed read or a stored status of 0.
  if (!FShareMem || !FShareMem->Read(kStatOffset, bytes)) return 0;
  return base::LoadLE<int32_t>(bytes.data());
}

void TMsgData::SetDataStat(int32_t AStat) {
  if (!FShareMem) return;
  std::array<uint8_t, 4> bytes{};
  base::StoreLE(bytes.data(), AStat);
  FShareMem->Write(kStatOffset, bytes);
}

bool TMsgData::GetDataByMsg(const os::Message& Msg, TEntClas& AClas) {
  const auto block = OpenByMessage(Msg);
  return block != nullptr && ReadEntity(*block, AClas);
}

bool TMsgData::SetDataByMsg(const os::Message& Msg, TEntClas& AClas) {
  const auto block = OpenByMessage(Msg);
  return block != nullptr && WriteEntity(*block, AClas);
}

TRecvMsgData::TRecvMsgData(std::string_view AShareName) : TMsgData(AShareName) {
  try {
    FShareMem = os::SharedMemory::Open(FShareName, SHARE_MEM_SIZE);
  } catch (const os::SharedMemoryError& e) {
    // The debug text depends on which step failed, open or bind, before the constructor aborts
    // with AbortError.
    base::DebugOutput(e.step() == os::SharedMemoryError::Step::kOpen ? "打开内存映射失败！"
                                                                     : "绑定映射内存失败！");
    throw base::AbortError();
  }
}

// Delegates with the name from the message. A message other than WM_COPYDATA yields an empty name,
// so the base constructor makes a new GUID name and Open is tried with it.
TRecvMsgData::TRecvMsgData(const os::Message& AMsg) : TRecvMsgData(ShareNameFromMessage(AMsg)) {}

}  // namespace wd::core
