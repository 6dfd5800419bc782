// TCFDataSet: a small in-memory client dataset (typed fields, records, a cursor) that entities
// carry as references and fill from or turn into rows. Its data packet is a binary format of
// our own (see cf_dataset.cpp); the entity stream carries it behind a 32-bit byte count.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/entity/variant.h"
#include "platform/base/object.h"
#include "platform/base/stream.h"

namespace wd::core {

enum class TFieldType : uint16_t {
  ftUnknown = 0,
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftWord = 4,
  ftBoolean = 5,
  ftFloat = 6,
  ftCurrency = 7,
  ftBCD = 8,
  ftDate = 9,
  ftTime = 10,
  ftDateTime = 11,
  ftLargeint = 25,
  ftWideString = 24,
  ftShortint = 40,
  ftByte = 41,
  ftLongWord = 38,
};

struct TFieldDef {
  std::string Name;
  TFieldType DataType = TFieldType::ftUnknown;
};

// Not thread-safe: used by one thread at a time, like the entity holding it.
class TCFDataSet : public base::TObject {
 public:
  TCFDataSet() = default;
  std::string ClassName() const override { return "TCFDataSet"; }
  // The virtual constructor: a new, empty dataset of this object's own class.
  virtual std::unique_ptr<TCFDataSet> Create() const;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Structure. Fields can be added while the dataset holds no data.
  void AddFieldDef(std::string name, TFieldType type);
  const std::vector<TFieldDef>& FieldDefs() const { return fields_; }
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  int FieldIndex(std::string_view name) const;  // -1 when missing; ASCII case-insensitive

  // Opens an empty dataset on the field definitions.
  void CreateDataSet();
  // Opens on the data held; throws base::Error when there is none.
  void Open();
  void Close();
  bool Active() const { return active_; }
  // True once the dataset was created or loaded: it has a packet to save.
  bool HasData() const { return hasData_; }

  // Cursor over the records of an active dataset.
  void First();
  void Next();
  bool Eof() const;
  bool IsEmpty() const { return records_.empty(); }
  int RecNo() const { return cursor_; }
  int RecordCount() const { return static_cast<int>(records_.size()); }
  // 0 when inactive; otherwise counts by stepping from the first record to the end, leaving
  // the cursor past the last record.
  int GetRecordCount();

  // Editing: Append adds a record at the end and puts the cursor on it; Edit changes the
  // current one. Values set go to the pending record until Post. Throws base::Error when the
  // dataset is inactive, there is no current record, or the value does not fit the field.
  void Append();
  void Edit();
  void SetFieldValue(int field, const Variant& value);
  void SetFieldValue(std::string_view name, const Variant& value);
  void Post();
  void Cancel();
  bool Editing() const { return editState_ != EditState::kBrowse; }
  // The current record's value (null for a null field or when there is no current record).
  Variant FieldValue(int field) const;
  Variant FieldValue(std::string_view name) const;
  void Delete();
  void EmptyDataSet();

  void DisableControls() { ++controlsDisabled_; }
  void EnableControls() {
    if (controlsDisabled_ > 0) --controlsDisabled_;
  }
  bool ControlsDisabled() const { return controlsDisabled_ > 0; }

  // Writes the 32-bit byte count of the data packet and the packet. An open dataset posts a
  // pending edit first. A dataset without data writes nothing.
  void SaveToStream(base::TStream& stream);
  // Closes, reads the byte count and the packet, and opens on it. A count below 1 or a
  // packet that does not parse throws base::Error ("Missing data provider or data packet" /
  // "Invalid data packet"); the dataset then holds no data. A short stream throws ReadError.
  void LoadFromStream(base::TStream& stream);

  // A new dataset (controls off) with the same name and a copy of the data.
  std::unique_ptr<TCFDataSet> poCopyObj() const;

  // The data packet alone, and back.
  std::vector<uint8_t> SavePacket() const;
  void LoadPacket(std::span<const uint8_t> packet);

 private:
  enum class EditState { kBrowse, kEdit, kInsert };
  using Record = std::vector<Variant>;

  void RequireActive() const;
  Variant Coerce(int field, const Variant& value) const;

  std::string name_;
  std::vector<TFieldDef> fields_;
  std::vector<Record> records_;
  bool active_ = false;
  bool hasData_ = false;
  int cursor_ = 0;
  EditState editState_ = EditState::kBrowse;
  Record pending_;
  int controlsDisabled_ = 0;
};

}  // namespace wd::core
