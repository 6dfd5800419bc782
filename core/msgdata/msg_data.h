// One entity record in a named shared-memory block that a peer process (the ZIZ client)
// creates and owns. Layout, all integers little-endian:
//   offset 0  int32  payload byte count (0..409600)
//   offset 4  int32  stat; every write here stores MSGDATA_STAT_WRITTEN
//   offset 8         payload: the entity's stream form; bytes beyond the count are not read
//
// The block's content comes from another process: every count is checked, the payload is
// copied out before it is decoded, and a block that a peer shrank reads and writes as a
// failure, never as a crash.
//
// Threads: an object is made, used and freed by one thread within one exchange. Objects
// share nothing but the block, which no lock guards; the exchange relies on turn-taking
// (the writer finishes before it tells the other side to read).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/entity/ent_clas.h"
#include "platform/base/object.h"
#include "platform/os/messages.h"
#include "platform/os/shared_memory.h"

namespace wd::core {

inline constexpr int32_t SHARE_MEM_SIZE = 409608;
inline constexpr int32_t MSGDATA_STAT_WRITTEN = 9527;
// The largest payload: the block less its eight-byte header.
inline constexpr int32_t kMsgDataMaxPayload = SHARE_MEM_SIZE - 8;

class TMsgData : public base::TObject {
 public:
  // Takes the block's name, or a new GUID text ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}",
  // upper-case hex) when AShareName is empty. Opens and maps nothing.
  explicit TMsgData(std::string_view AShareName);
  ~TMsgData() override;
  TMsgData(const TMsgData&) = delete;
  TMsgData& operator=(const TMsgData&) = delete;

  std::string ClassName() const override { return "TMsgData"; }
  const std::string& ShareName() const { return FShareName; }

  // Reads the entity from AShareMem, else from the own view. No block: False, the entity
  // untouched. A count outside 0..409600, a block that cannot be read or a payload that does
  // not decode: False with the entity cleared (vClear(true)). Never throws.
  bool GetData(TEntClas& AClas, os::SharedMemory* AShareMem = nullptr);
  // Writes the entity into AShareMem, else into the own view; an object without a view of its
  // own writes nothing and answers False (the entity untouched). A stream longer than 409600
  // bytes, or a block that cannot be written: False, the block as it was, the entity cleared.
  // Never throws.
  bool SetData(TEntClas& AClas, os::SharedMemory* AShareMem = nullptr);

  // The stat word of the own view; 0 when there is no view or it cannot be read.
  int32_t GetStat() const;
  // Stores AStat into the stat word of the own view; does nothing without one.
  void SetDataStat(int32_t AStat);

  // For a WM_COPYDATA message whose bytes name a block (text up to the first NUL, or all the
  // bytes when there is none): opens and maps that block, reads (writes) the entity as
  // GetData (SetData) does, and releases the block again. Any other message, or a block that
  // cannot be opened: False. Never throws.
  static bool GetDataByMsg(const os::Message& Msg, TEntClas& AClas);
  static bool SetDataByMsg(const os::Message& Msg, TEntClas& AClas);

 protected:
  // The opened block and its view (handle and view in one owner); null when none.
  std::unique_ptr<os::SharedMemory> FShareMem;
  std::string FShareName;
};

class TRecvMsgData : public TMsgData {
 public:
  // Opens the existing block and maps SHARE_MEM_SIZE bytes. When the block does not exist or
  // cannot be opened, writes "打开内存映射失败！" to the debug output; when it cannot be
  // mapped (it is smaller than SHARE_MEM_SIZE), "绑定映射内存失败！". Then throws
  // base::AbortError.
  explicit TRecvMsgData(std::string_view AShareName);
  // The block named by a WM_COPYDATA message's bytes, as GetDataByMsg reads them. Any other
  // message carries no name: the empty name becomes a new GUID, which names no block, so the
  // open fails as above.
  explicit TRecvMsgData(const os::Message& AMsg);

  std::string ClassName() const override { return "TRecvMsgData"; }
};

}  // namespace wd::core
