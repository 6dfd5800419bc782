// The dataset's data packet (all integers little-endian):
//   "WDDS" uint16(version 1)
//   int32(F) F×{int32 n, n bytes of UTF-8 name, uint16 field type}
//   int32(R) R×F×{uint8 0 = null | 1 = value, value by field type}
// Values: strings int32 n + n bytes UTF-8; Smallint int16; Integer int32; Word uint16;
// Boolean uint8; Float/Date/Time/DateTime float64; Currency/BCD int64 ten-thousandths;
// Largeint int64; Shortint int8; Byte uint8; LongWord uint32.
#include "core/entity/cf_dataset.h"

#include <cmath>
#include <cstring>

#include "platform/base/errors.h"
#include "platform/base/numtext.h"
#include "platform/base/text.h"

namespace wd::core {
namespace {

constexpr char kMagic[4] = {'W', 'D', 'D', 'S'};
constexpr uint16_t kVersion = 1;

// Appends little-endian values to a memory stream; Take hands over the bytes once the whole packet
// is written.
class PacketWriter {
 public:
  template <typename T>
  void Put(T value) {
    base::WriteLE<T>(out_, value);
  }
  void PutDouble(double v) { base::WriteDoubleLE(out_, v); }
  // The length goes out as int32, so a text longer than INT32_MAX bytes throws WriteError instead
  // of writing a count that wraps.
  void PutText(std::string_view text) {
    if (text.size() > static_cast<size_t>(INT32_MAX))
      throw base::WriteError("A dataset value is too large");
    Put<int32_t>(static_cast<int32_t>(text.size()));
    out_.Write(text.data(), text.size());
  }
  void PutBytes(const void* data, size_t n) { out_.Write(data, n); }
  std::vector<uint8_t> Take() { return out_.TakeBytes(); }

 private:
  base::TMemoryStream out_;
};

// Every shortfall or malformation of a packet is one error, "Invalid data packet".
class PacketReader {
 public:
  explicit PacketReader(std::span<const uint8_t> data) : in_(data) {}

  template <typename T>
  T Get() {
    Need(sizeof(T));
    return base::ReadLE<T>(in_);
  }
  double GetDouble() {
    Need(sizeof(double));
    return base::ReadDoubleLE(in_);
  }
  // A negative length is refused, and Need runs before the string is allocated. Example: a length
  // of 1,000,000 with 10 bytes left throws at once and allocates nothing.
  std::string GetText() {
    const auto n = Get<int32_t>();
    if (n < 0) Invalid();
    Need(static_cast<size_t>(n));
    std::string text(static_cast<size_t>(n), '\0');
    in_.ReadBuffer(text.data(), text.size());
    return text;
  }
  // Reads exactly n bytes and compares them with `bytes`, as for the magic at the packet's start.
  void Expect(const void* bytes, size_t n) {
    Need(n);
    std::vector<uint8_t> got(n);
    in_.ReadBuffer(got.data(), n);
    if (std::memcmp(got.data(), bytes, n) != 0) Invalid();
  }
  uint64_t Remaining() const { return in_.Remaining(); }
  [[noreturn]] static void Invalid() { throw base::Error("Invalid data packet"); }

 private:
  void Need(size_t n) const {
    if (n > in_.Remaining()) Invalid();
  }
  base::TBytesStream in_;
};

// The field types that PutValue, GetValue and Coerce handle. ftUnknown and any other number are
// refused, both by AddFieldDef and when a packet is loaded.
bool IsKnownType(TFieldType t) {
  switch (t) {
    case TFieldType::ftString:
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftBoolean:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftLargeint:
    case TFieldType::ftWideString:
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
    case TFieldType::ftLongWord:
      return true;
    default:
      return false;
  }
}

// Writes the field type's raw width. Stored values come from Coerce or GetValue, so the narrowing
// casts see values already in their range. A Boolean is written as 1 or 0.
void PutValue(PacketWriter& w, TFieldType type, const Variant& v) {
  switch (type) {
    case TFieldType::ftString:
      w.PutText(v.Ansi());
      break;
    case TFieldType::ftWideString:
      w.PutText(base::Utf16ToUtf8(v.Wide()));
      break;
    case TFieldType::ftSmallint:
      w.Put<int16_t>(static_cast<int16_t>(v.IntegerBits()));
      break;
    case TFieldType::ftInteger:
      w.Put<int32_t>(static_cast<int32_t>(v.IntegerBits()));
      break;
    case TFieldType::ftWord:
      w.Put<uint16_t>(static_cast<uint16_t>(v.IntegerBits()));
      break;
    case TFieldType::ftBoolean:
      w.Put<uint8_t>(v.IntegerBits() != 0 ? 1 : 0);
      break;
    case TFieldType::ftFloat:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
      w.PutDouble(v.FloatBits());
      break;
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftLargeint:
      w.Put<int64_t>(v.IntegerBits());
      break;
    case TFieldType::ftShortint:
      w.Put<int8_t>(static_cast<int8_t>(v.IntegerBits()));
      break;
    case TFieldType::ftByte:
      w.Put<uint8_t>(static_cast<uint8_t>(v.IntegerBits()));
      break;
    case TFieldType::ftLongWord:
      w.Put<uint32_t>(static_cast<uint32_t>(v.IntegerBits()));
      break;
    default:
      break;
  }
}

// Date, Time and DateTime all come back as Variant::Date. Currency and BCD come back as a Currency
// of ten-thousandths. An ftString's text passes through ToValidUtf8, so a stored value is always
// valid UTF-8.
Variant GetValue(PacketReader& r, TFieldType type) {
  switch (type) {
    case TFieldType::ftString:
      return Variant::AnsiString(base::ToValidUtf8(r.GetText()));
    case TFieldType::ftWideString:
      return Variant::UString(base::Utf8ToUtf16(r.GetText()));
    case TFieldType::ftSmallint:
      return Variant::Smallint(r.Get<int16_t>());
    case TFieldType::ftInteger:
      return Variant::Integer(r.Get<int32_t>());
    case TFieldType::ftWord:
      return Variant::Word(r.Get<uint16_t>());
    case TFieldType::ftBoolean:
      return Variant::Boolean(r.Get<uint8_t>() != 0);
    case TFieldType::ftFloat:
      return Variant::Double(r.GetDouble());
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
      return Variant::Date(r.GetDouble());
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
      return Variant::Currency(r.Get<int64_t>());
    case TFieldType::ftLargeint:
      return Variant::Int64(r.Get<int64_t>());
    case TFieldType::ftShortint:
      return Variant::ShortInt(r.Get<int8_t>());
    case TFieldType::ftByte:
      return Variant::Byte(r.Get<uint8_t>());
    case TFieldType::ftLongWord:
      return Variant::LongWord(r.Get<uint32_t>());
    default:
      PacketReader::Invalid();
  }
}

[[noreturn]] void NotFit(const TFieldDef& def) {
  throw base::Error("Value does not fit field '" + def.Name + "'");
}

int64_t IntegerOf(const Variant& value, const TFieldDef& def) {
  if (value.IsString()) {
    int64_t v = 0;
    if (!base::TryParseInt64(value.ToText(), v)) NotFit(def);
    return v;
  }
  if (value.IsSignedInteger()) return value.IntegerBits();
  switch (value.VType()) {
    case varBoolean:
      return value.IntegerBits() != 0 ? -1 : 0;
    default: {
      const double d = base::BankersRound(value.ToDouble());
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) NotFit(def);
      return static_cast<int64_t>(d);
    }
  }
}

// Example: 70000 for an ftSmallint is above 32767, so the call throws "Value does not fit field"
// with the field's name.
int64_t InRange(int64_t v, int64_t lo, int64_t hi, const TFieldDef& def) {
  if (v < lo || v > hi) NotFit(def);
  return v;
}

}  // namespace

std::unique_ptr<TCFDataSet> TCFDataSet::Create() const { return std::make_unique<TCFDataSet>(); }

void TCFDataSet::AddFieldDef(std::string name, TFieldType type) {
  if (hasData_) throw base::Error("Cannot change the fields of a dataset that holds data");
  if (!IsKnownType(type)) throw base::Error("Unsupported field type");
  fields_.push_back({std::move(name), type});
}

int TCFDataSet::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (base::SameTextAscii(fields_[i].Name, name)) return static_cast<int>(i);
  }
  return -1;
}

// Drops any records but keeps the field definitions. Setting hasData_ makes AddFieldDef refuse
// further field changes.
void TCFDataSet::CreateDataSet() {
  records_.clear();
  hasData_ = true;
  active_ = true;
  editState_ = EditState::kBrowse;
  cursor_ = 0;
}

// Reopens on the records still held after Close, with the cursor on the first record.
void TCFDataSet::Open() {
  if (!hasData_) throw base::Error("Missing data provider or data packet");
  active_ = true;
  editState_ = EditState::kBrowse;
  cursor_ = 0;
}

// A pending edit is dropped, not posted. Records and hasData_ stay, so Open can reopen on them.
void TCFDataSet::Close() {
  active_ = false;
  editState_ = EditState::kBrowse;
  pending_.clear();
}

void TCFDataSet::RequireActive() const {
  if (!active_) throw base::Error("Cannot perform this operation on a closed dataset");
}

void TCFDataSet::First() {
  RequireActive();
  if (Editing()) Post();
  cursor_ = 0;
}

// The cursor stops at RecordCount, the Eof position, and never goes past it.
void TCFDataSet::Next() {
  RequireActive();
  if (Editing()) Post();
  if (cursor_ < RecordCount()) ++cursor_;
}

bool TCFDataSet::Eof() const { return !active_ || cursor_ >= RecordCount(); }

// Because First and Next post any pending edit, counting also commits it. The count always equals
// RecordCount() for an active dataset.
int TCFDataSet::GetRecordCount() {
  if (!active_) return 0;
  int count = 0;
  for (First(); !Eof(); Next()) ++count;
  return count;
}

// The pending record starts as one null per field. The record joins records_ only on Post, and
// Cancel discards it.
void TCFDataSet::Append() {
  RequireActive();
  if (Editing()) Post();
  pending_.assign(fields_.size(), Variant::Null());
  editState_ = EditState::kInsert;
}

// Works on a copy of the current record. Calling Edit again while editing keeps the values already
// set.
void TCFDataSet::Edit() {
  RequireActive();
  if (Editing()) return;
  if (Eof()) throw base::Error("No current record");
  pending_ = records_[static_cast<size_t>(cursor_)];
  editState_ = EditState::kEdit;
}

// An empty or null value becomes Null for every field type. Integer types go through IntegerOf and
// then their own range check.
Variant TCFDataSet::Coerce(int field, const Variant& value) const {
  const TFieldDef& def = fields_[static_cast<size_t>(field)];
  if (value.IsEmptyOrNull()) return Variant::Null();
  switch (def.DataType) {
    case TFieldType::ftString:
      return Variant::AnsiString(value.ToText());
    case TFieldType::ftWideString:
      return Variant::UString(value.ToText16());
    case TFieldType::ftSmallint:
      return Variant::Smallint(
          static_cast<int16_t>(InRange(IntegerOf(value, def), INT16_MIN, INT16_MAX, def)));
    case TFieldType::ftInteger:
      return Variant::Integer(
          static_cast<int32_t>(InRange(IntegerOf(value, def), INT32_MIN, INT32_MAX, def)));
    case TFieldType::ftWord:
      return Variant::Word(
          static_cast<uint16_t>(InRange(IntegerOf(value, def), 0, UINT16_MAX, def)));
    case TFieldType::ftShortint:
      return Variant::ShortInt(
          static_cast<int8_t>(InRange(IntegerOf(value, def), INT8_MIN, INT8_MAX, def)));
    case TFieldType::ftByte:
      return Variant::Byte(static_cast<uint8_t>(InRange(IntegerOf(value, def), 0, UINT8_MAX, def)));
    case TFieldType::ftLongWord:
      return Variant::LongWord(
          static_cast<uint32_t>(InRange(IntegerOf(value, def), 0, UINT32_MAX, def)));
    case TFieldType::ftLargeint:
      return Variant::Int64(IntegerOf(value, def));
    case TFieldType::ftBoolean:
      // "True" and "False" match ASCII case-insensitively. Any other text must parse as an
      // integer: "2" gives true, and "abc" does not fit.
      if (value.IsString()) {
        const std::string text = value.ToText();
        if (base::SameTextAscii(text, "True")) return Variant::Boolean(true);
        if (base::SameTextAscii(text, "False")) return Variant::Boolean(false);
        return Variant::Boolean(IntegerOf(value, def) != 0);
      }
      return Variant::Boolean(value.IntegerBits() != 0 || value.ToDouble() != 0);
    case TFieldType::ftFloat:
      return Variant::Double(value.ToDouble());
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
      return Variant::Date(value.ToDouble());
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD: {
      // A Currency value is kept unchanged. Anything else is scaled to ten-thousandths: 1.23456
      // becomes 12345.6, which rounds to 12346.
      if (value.VType() == varCurrency) return value;
      const double scaled = std::nearbyint(value.ToDouble() * 10000.0);
      // The bounds of ±9.2e18 lie inside the int64 range, so the cast that follows is defined.
      if (!(scaled >= -9.2e18 && scaled <= 9.2e18)) NotFit(def);
      return Variant::Currency(static_cast<int64_t>(scaled));
    }
    default:
      NotFit(def);
  }
}

// The edit-state check comes before the index check. The coerced value reaches only the pending
// record.
void TCFDataSet::SetFieldValue(int field, const Variant& value) {
  if (!Editing()) throw base::Error("Dataset not in edit or insert mode");
  if (field < 0 || field >= FieldCount()) throw base::ListIndexError(field);
  pending_[static_cast<size_t>(field)] = Coerce(field, value);
}

void TCFDataSet::SetFieldValue(std::string_view name, const Variant& value) {
  const int field = FieldIndex(name);
  if (field < 0) throw base::Error("Field '" + std::string(name) + "' not found");
  SetFieldValue(field, value);
}

// An insert appends the record and moves the cursor onto it, and an edit replaces the current
// record. In browse state only the clearing happens. pending_ is cleared after the move so it is
// left in a known empty state.
void TCFDataSet::Post() {
  if (editState_ == EditState::kInsert) {
    records_.push_back(std::move(pending_));
    cursor_ = RecordCount() - 1;
  } else if (editState_ == EditState::kEdit) {
    records_[static_cast<size_t>(cursor_)] = std::move(pending_);
  }
  pending_.clear();
  editState_ = EditState::kBrowse;
}

void TCFDataSet::Cancel() {
  pending_.clear();
  editState_ = EditState::kBrowse;
}

// While editing, the pending value is returned even for an appended record that is not yet in
// records_.
Variant TCFDataSet::FieldValue(int field) const {
  if (field < 0 || field >= FieldCount()) throw base::ListIndexError(field);
  if (Editing()) return pending_[static_cast<size_t>(field)];
  if (Eof()) return Variant::Null();
  return records_[static_cast<size_t>(cursor_)][static_cast<size_t>(field)];
}

Variant TCFDataSet::FieldValue(std::string_view name) const {
  const int field = FieldIndex(name);
  if (field < 0) throw base::Error("Field '" + std::string(name) + "' not found");
  return FieldValue(field);
}

// A pending edit is discarded first. After the erase, the cursor keeps its index, so it lands on
// the next record or at Eof.
void TCFDataSet::Delete() {
  RequireActive();
  if (Editing()) Cancel();
  if (Eof()) throw base::Error("No current record");
  records_.erase(records_.begin() + cursor_);
}

void TCFDataSet::EmptyDataSet() {
  RequireActive();
  Cancel();
  records_.clear();
  cursor_ = 0;
}

// Each null is written as a single 0 byte with no value. Field and record counts are written as
// int32.
std::vector<uint8_t> TCFDataSet::SavePacket() const {
  PacketWriter w;
  w.PutBytes(kMagic, sizeof kMagic);
  w.Put<uint16_t>(kVersion);
  w.Put<int32_t>(static_cast<int32_t>(fields_.size()));
  for (const auto& def : fields_) {
    w.PutText(def.Name);
    w.Put<uint16_t>(static_cast<uint16_t>(def.DataType));
  }
  w.Put<int32_t>(static_cast<int32_t>(records_.size()));
  for (const auto& record : records_) {
    for (size_t f = 0; f < fields_.size(); ++f) {
      if (record[f].IsNull()) {
        w.Put<uint8_t>(0);
      } else {
        w.Put<uint8_t>(1);
        PutValue(w, fields_[f].DataType, record[f]);
      }
    }
  }
  return w.Take();
}

// Parses into local vectors. fields_ and records_ change only after the whole packet has parsed,
// so a packet that fails part-way leaves the dataset as it was.
void TCFDataSet::LoadPacket(std::span<const uint8_t> packet) {
  PacketReader r(packet);
  r.Expect(kMagic, sizeof kMagic);
  if (r.Get<uint16_t>() != kVersion) PacketReader::Invalid();
  // Example: a field count of 1,000 with 100 bytes left needs at least 6,000 bytes and is refused
  // before any field is read.
  const auto fieldCount = r.Get<int32_t>();
  // Each field needs at least 6 bytes; each record at least one byte per field.
  if (fieldCount < 0 || static_cast<uint64_t>(fieldCount) * 6 > r.Remaining())
    PacketReader::Invalid();
  std::vector<TFieldDef> fields;
  for (int32_t i = 0; i < fieldCount; ++i) {
    TFieldDef def;
    def.Name = base::ToValidUtf8(r.GetText());
    def.DataType = static_cast<TFieldType>(r.Get<uint16_t>());
    if (!IsKnownType(def.DataType)) PacketReader::Invalid();
    fields.push_back(std::move(def));
  }
  const auto recordCount = r.Get<int32_t>();
  // Records without fields take no bytes, so nothing would bound their count.
  if (recordCount < 0 || (fields.empty() && recordCount > 0) ||
      static_cast<uint64_t>(recordCount) * fields.size() > r.Remaining()) {
    PacketReader::Invalid();
  }
  std::vector<Record> records;
  // Example: with 3 fields and 10 bytes left, a record count of 4 needs at least 12 bytes and was
  // already refused above.
  for (int32_t i = 0; i < recordCount; ++i) {
    Record record;
    record.reserve(fields.size());
    for (const auto& def : fields) {
      const auto present = r.Get<uint8_t>();
      if (present > 1) PacketReader::Invalid();
      record.push_back(present == 0 ? Variant::Null() : GetValue(r, def.DataType));
    }
    records.push_back(std::move(record));
  }
  // Trailing bytes after the last record make the packet invalid.
  if (r.Remaining() != 0) PacketReader::Invalid();

  fields_ = std::move(fields);
  records_ = std::move(records);
  hasData_ = true;
  // Open puts the cursor on the first record in browse state.
  Open();
}

// Posts a pending edit first, so the packet holds what the user set.
void TCFDataSet::SaveToStream(base::TStream& stream) {
  if (!hasData_) return;
  if (Editing()) Post();
  const std::vector<uint8_t> packet = SavePacket();
  if (packet.size() > static_cast<size_t>(INT32_MAX))
    throw base::WriteError("The dataset is too large");
  base::WriteLE<int32_t>(stream, static_cast<int32_t>(packet.size()));
  stream.Write(packet.data(), packet.size());
}

// Once the count is read, the fields and records are cleared and hasData_ is reset. A later
// failure therefore leaves a dataset without data, which Open refuses.
void TCFDataSet::LoadFromStream(base::TStream& stream) {
  Close();
  const auto size = base::ReadLE<int32_t>(stream);
  fields_.clear();
  records_.clear();
  hasData_ = false;
  if (size < 1) throw base::Error("Missing data provider or data packet");
  // Compares the count with the bytes left before allocating, so an inflated count cannot allocate
  // a large buffer.
  if (static_cast<uint64_t>(size) > stream.Remaining()) throw base::ReadError();
  std::vector<uint8_t> packet(static_cast<size_t>(size));
  stream.ReadBuffer(packet.data(), packet.size());
  LoadPacket(packet);
}

// Create is virtual, so the copy has this object's class. A pending edit is not copied. A source
// that holds data gives an active copy with the cursor on the first record, even when the source
// was closed.
std::unique_ptr<TCFDataSet> TCFDataSet::poCopyObj() const {
  std::unique_ptr<TCFDataSet> copy = Create();
  copy->DisableControls();
  copy->SetName(name_);
  copy->fields_ = fields_;
  if (hasData_) {
    copy->records_ = records_;
    copy->hasData_ = true;
    copy->Open();
  }
  return copy;
}

}  // namespace wd::core
