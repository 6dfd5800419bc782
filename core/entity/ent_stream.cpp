// The entity's binary stream form. All integers are little-endian. A record is:
//   name(class) int32(P) P×{name, uint16 code, value} int32(L) L×{name(list), int32(N), N×item}
// where a name is an int32 byte count and that many bytes of text. Every count read is checked
// against the bytes left before it is used, and nesting is bounded by kMaxEntityDepth.
#include <bit>

#include "core/entity/cf_dataset.h"
#include "core/entity/ent_clas.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/base/text.h"

namespace wd::core {
namespace {

// Largest chunk that CopyStreamBytes moves per read and write pair, so a large copy needs only
// this much buffer; a 100000-byte copy runs as 61440 then 38560 bytes.
constexpr int64_t kCopyBufferSize = 61440;

using base::ReadDoubleLE;
using base::ReadLE;
using base::WriteDoubleLE;
using base::WriteLE;

// Counts are written as int32, so a size above INT32_MAX is refused with a WriteError before
// anything for it reaches the stream.
int32_t CheckedCount(size_t n, std::string_view what) {
  if (n > static_cast<size_t>(INT32_MAX))
    throw base::WriteError(std::string(what) + " is too large for the stream");
  return static_cast<int32_t>(n);
}

// A name is an int32 byte count followed by the raw bytes with no terminator; the text values of
// codes 8 and 256 use the same layout.
void WriteName(TStream& out, std::string_view bytes) {
  WriteLE<int32_t>(out, CheckedCount(bytes.size(), "A name"));
  out.Write(bytes.data(), bytes.size());
}

// The int32 byte count in front of a name or text. A negative count is a range error; a count
// beyond the data is a read error.
size_t ReadByteCount(TStream& in) {
  const auto n = ReadLE<int32_t>(in);
  if (n < 0) throw base::RangeError();
  if (static_cast<uint64_t>(n) > in.Remaining()) throw base::ReadError();
  return static_cast<size_t>(n);
}

// A byte count followed by that many bytes.
std::string ReadCountedBytes(TStream& in) {
  std::string bytes(ReadByteCount(in), '\0');
  in.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

// An item count; negative reads as none. Each item needs at least minBytes, so a count that
// the remaining data cannot hold is refused before anything is allocated for it.
int32_t ReadItemCount(TStream& in, uint64_t minBytes) {
  const auto n = ReadLE<int32_t>(in);
  if (n <= 0) return 0;
  // The product is taken in 64 bits, so even INT32_MAX items times 8 bytes cannot wrap; for
  // example, a property count of 1000 with 100 bytes left needs 6000 bytes and is refused.
  if (static_cast<uint64_t>(n) * minBytes > in.Remaining()) throw base::ReadError();
  return n;
}

// Writes only the value bytes, since the caller writes the uint16 code first. Codes 2 and 3 both
// go out as int32 and 4 and 5 as an 8-byte double. Currency goes out as its ten-thousandths
// divided into a double, so 12345 becomes 1.2345. Code 8 goes out as a UTF-8 name and 256 as its
// bytes unchanged.
void WriteValue(TStream& out, const Variant& v) {
  switch (v.VType()) {
    case varSmallint:
    case varInteger:
      WriteLE<int32_t>(out, static_cast<int32_t>(v.IntegerBits()));
      break;
    case varSingle:
    case varDouble:
      WriteDoubleLE(out, v.FloatBits());
      break;
    case varCurrency:
      WriteDoubleLE(out, static_cast<double>(v.IntegerBits()) / 10000.0);
      break;
    case varOleStr:
      WriteName(out, base::Utf16ToUtf8(v.Wide()));
      break;
    case varString:
      WriteName(out, v.Ansi());
      break;
    case varByte:
      WriteLE<uint8_t>(out, static_cast<uint8_t>(v.IntegerBits()));
      break;
    case varInt64:
      WriteLE<int64_t>(out, v.IntegerBits());
      break;
    case varUString: {
      const std::u16string& w = v.Wide();
      WriteLE<int32_t>(out, CheckedCount(w.size() * 2, "A text value"));
      // Both branches produce the same bytes, UTF-16 units in little-endian order; the raw copy is
      // used when the host already stores them that way.
      if constexpr (std::endian::native == std::endian::little) {
        out.Write(w.data(), w.size() * 2);
      } else {
        for (const char16_t unit : w) WriteLE<uint16_t>(out, unit);
      }
      break;
    }
    default:
      break;  // no value bytes; reads back empty
  }
}

// Codes are mapped back to fewer kinds. Codes 4 and 6 return as a double (code 5), 8 and 256 as
// UTF-16 text (code 258), and 2 as an integer (code 3), so a round trip can change VType().
Variant ReadValue(TStream& in, uint16_t code) {
  switch (code) {
    case varSmallint:
    case varInteger:
      return Variant::Integer(ReadLE<int32_t>(in));
    case varSingle:
    case varDouble:
    case varCurrency:
      return Variant::Double(ReadDoubleLE(in));
    case varOleStr:
    case varString:
      return Variant::UString(base::Utf8ToUtf16(ReadCountedBytes(in)));
    case varByte:
      return Variant::Byte(ReadLE<uint8_t>(in));
    case varInt64:
      return Variant::Int64(ReadLE<int64_t>(in));
    case varUString: {
      // An odd count keeps count / 2 units; the odd byte is read and dropped.
      const size_t n = ReadByteCount(in);
      std::u16string w(n / 2, u'\0');
      if constexpr (std::endian::native == std::endian::little) {
        // On little-endian hosts the bytes go straight into the string's storage; w.size() * 2 is
        // n rounded down to even.
        in.ReadBuffer(w.data(), w.size() * 2);
      } else {
        for (char16_t& unit : w) unit = ReadLE<uint16_t>(in);
      }
      if (n % 2 != 0) ReadLE<uint8_t>(in);
      return Variant::UString(std::move(w));
    }
    default:
      return Variant();
  }
}

[[noreturn]] void ThrowClassNotFound(const std::string& className) {
  // The class name came from the stream, so it is passed through ToValidUtf8 before it becomes
  // part of the error text.
  throw base::ReadError("ClassName：[" + base::ToValidUtf8(className) + "] Not Found！");
}

}  // namespace

// Copies exactly ACount bytes, or throws ReadError before reading any when the source has fewer
// left. A zero or negative count copies nothing and is returned unchanged.
int64_t CopyStreamBytes(TStream& ASource, TStream& ADest, int64_t ACount) {
  if (ACount <= 0) return ACount;
  if (static_cast<uint64_t>(ACount) > ASource.Remaining()) throw base::ReadError();
  // The buffer is never larger than the copy, so a 10-byte copy allocates 10 bytes, not a full
  // chunk.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(ACount, kCopyBufferSize)));
  int64_t left = ACount;
  while (left > 0) {
    const auto n =
        static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
    ASource.ReadBuffer(buffer.data(), n);
    ADest.Write(buffer.data(), n);
    left -= static_cast<int64_t>(n);
  }
  return ACount;
}

// Resolves a list name read from the stream to a reference list or to the RefObjsDataSet dataset,
// comparing ASCII case-insensitively. A reference list with that name wins over the dataset, and
// no match returns a default ClassProp. A list entry whose pointer is null is still found, with
// isNull set so the reader can report it.
TEntClas::ClassProp TEntClas::FindClassProp(std::string_view name) {
  for (const auto& named : RefLists()) {
    if (base::SameTextAscii(named.name, name)) {
      ClassProp prop;
      prop.kind = ClassProp::kRefList;
      prop.list = named.list;
      prop.isNull = named.list == nullptr;
      return prop;
    }
  }
  if (base::SameTextAscii(name, "RefObjsDataSet")) {
    ClassProp prop;
    prop.kind = ClassProp::kDataSet;
    prop.dataSet = &RefObjsDataSet();
    return prop;
  }
  return {};
}

// ---- writing ---------------------------------------------------------------------------------

void TEntClas::WriteRecord(TStream& out, int depth) {
  // The top record has depth 0 and each nested entity adds one, so depths 0 through
  // kMaxEntityDepth are written and anything deeper throws.
  if (depth > kMaxEntityDepth) {
    throw base::WriteError("Entities nest deeper than " + std::to_string(kMaxEntityDepth) +
                           " levels");
  }
  WriteName(out, ClassName());
  {
    // m_propLock is held only while the properties are written; the reference lists below are
    // walked without it.
    const std::lock_guard lock(m_propLock);
    WriteLE<int32_t>(out, CheckedCount(m_arrObjProp.size(), "The property list"));
    for (const auto& entry : m_arrObjProp) {
      const TObjProp& prop = *entry.prop;
      WriteName(out, prop.PropNameBytes());
      WriteLE<uint16_t>(out, prop.PropValue().VType());
      WriteValue(out, prop.PropValue());
    }
  }

  const auto lists = RefLists();
  // Every list is written, even a null one, which gets a zero item count so the reader still sees
  // its name.
  WriteLE<int32_t>(out, static_cast<int32_t>(lists.size()));
  for (const auto& named : lists) {
    WriteName(out, named.name);
    if (named.list == nullptr) {
      WriteLE<int32_t>(out, 0);
      continue;
    }
    // The first pass counts the items that will be written and refuses unwritable ones before any
    // of this list's items are emitted. Items of any other type are skipped in both passes, so the
    // count matches what follows.
    size_t count = 0;
    for (const auto& item : *named.list) {
      if (auto* entity = dynamic_cast<TEntClas*>(item.get())) {
        // The reader makes items by their registered class name.
        if (!EntityClasses().IsRegistered(entity->ClassName())) {
          throw base::WriteError("Class " + entity->ClassName() +
                                 " is not registered and cannot be read back");
        }
        ++count;
      } else if (auto* dataSet = dynamic_cast<TCFDataSet*>(item.get())) {
        if (!dataSet->HasData()) {
          throw base::WriteError("Dataset \"" + dataSet->Name() +
                                 "\" holds no data and cannot be written");
        }
        ++count;
      } else if (dynamic_cast<TMemoryStream*>(item.get()) != nullptr) {
        ++count;
      }
    }
    WriteLE<int32_t>(out, CheckedCount(count, "A reference list"));
    for (const auto& item : *named.list) {
      if (auto* entity = dynamic_cast<TEntClas*>(item.get())) {
        // The class name is written here and again by the nested WriteRecord. ReadListItems uses
        // this copy to create the object, and ReadRecord discards the second.
        WriteName(out, entity->ClassName());
        entity->WriteRecord(out, depth + 1);
      } else if (auto* dataSet = dynamic_cast<TCFDataSet*>(item.get())) {
        WriteName(out, dataSet->ClassName());
        // The dataset layout is class name, component name, then whatever SaveToStream writes;
        // ReadListItems takes its dataset branch only for the class names TCFDataSet and
        // TCFShtDataSet.
        WriteName(out, dataSet->Name());
        dataSet->SaveToStream(out);
      } else if (auto* memory = dynamic_cast<TMemoryStream*>(item.get())) {
        WriteName(out, "TMemoryStream");
        WriteLE<int32_t>(out, CheckedCount(memory->Bytes().size(), "A memory stream"));
        out.Write(memory->Bytes().data(), memory->Bytes().size());
        memory->SetPosition(0);
      }
    }
  }
}

void TEntClas::vSaveToStream(TStream& AStream) {
  // Built apart first, so a record that cannot be written leaves nothing in AStream.
  const std::vector<uint8_t> bytes = vSaveToBytes();
  AStream.Write(bytes.data(), bytes.size());
}

std::vector<uint8_t> TEntClas::vSaveToBytes() {
  // Measured first, so the record is built in one allocation of its exact size.
  base::TCountingStream measure;
  // This pass also runs every check, so a depth, size or registration error is thrown before any
  // memory for the record is reserved.
  WriteRecord(measure, 0);
  TMemoryStream out;
  out.Reserve(measure.Size());
  WriteRecord(out, 0);
  return out.TakeBytes();
}

void TEntClas::vSaveToFile(const std::string& AFileName) {
  // The parent directory is created first. The bytes are fully built before WriteFileAtomic is
  // called, so a record that fails to build never reaches the file.
  base::EnsureDirectory(base::ParentDirectory(AFileName));
  base::WriteFileAtomic(AFileName, vSaveToBytes());
}

// ---- reading ---------------------------------------------------------------------------------

void TEntClas::ReadRecord(TStream& in, int depth) {
  if (depth > kMaxEntityDepth) {
    throw base::ReadError("Entities nest deeper than " + std::to_string(kMaxEntityDepth) +
                          " levels");
  }
  ReadCountedBytes(in);  // the class name; the caller chose the class

  // Each property needs at least 6 bytes, its name count and its code, so the count is bounded by
  // the bytes left.
  const int32_t propCount = ReadItemCount(in, 4 + 2);
  auto readProp = [&in] {
    auto prop = std::make_unique<TObjProp>();
    prop->SetPropNameBytes(ReadCountedBytes(in));
    prop->SetPropValue(ReadValue(in, ReadLE<uint16_t>(in)));
    return prop;
  };
  // With a hook, each property is handed to AppendProp and then to DoPropValueChange, one at a
  // time, so the hook fires after that property has been appended.
  if (!FTrigPropValueChange) {
    // No hook can run, so the list is locked once for the whole run of properties.
    const std::lock_guard lock(m_propLock);
    // Properties are appended to whatever the list already holds; vLoadFromStream empties it
    // first.
    m_arrObjProp.reserve(m_arrObjProp.size() + static_cast<size_t>(propCount));
    for (int32_t i = 0; i < propCount; ++i) {
      auto prop = readProp();
      std::string key = prop->PropName();
      m_arrObjProp.push_back({std::move(key), std::move(prop)});
    }
  } else {
    for (int32_t i = 0; i < propCount; ++i) {
      auto prop = readProp();
      const std::string name = prop->PropName();
      // The raw pointer is taken before ownership moves into AppendProp, so the value passed to
      // the hook is that of the stored property.
      const TObjProp* added = prop.get();
      AppendProp(std::move(prop), name);
      DoPropValueChange(name, added->PropValue());
    }
  }

  // Each list entry needs at least 8 bytes, its name count and its item count.
  const int32_t listCount = ReadItemCount(in, 4 + 4);
  for (int32_t i = 0; i < listCount; ++i) {
    const std::string listName = base::ToValidUtf8(ReadCountedBytes(in));
    const ClassProp prop = FindClassProp(listName);
    if (prop.kind == ClassProp::kMissing)
      throw base::ReadError(ClassName() + "." + listName + " Not Exists！");
    if (prop.isNull) throw base::ReadError(ClassName() + "." + listName + " Not Found！");
    if (prop.kind == ClassProp::kRefList) {
      ReadListItems(in, *prop.list, depth);
    } else if (prop.kind == ClassProp::kDataSet) {
      // A dataset entry carries an int32 flag. Nonzero means a dataset stream follows for
      // LoadFromStream; zero empties the dataset when it is active and holds rows.
      if (ReadLE<int32_t>(in) != 0) {
        prop.dataSet->LoadFromStream(in);
      } else if (prop.dataSet->Active() && !prop.dataSet->IsEmpty()) {
        prop.dataSet->EmptyDataSet();
      }
    }
  }
}

// Each item is led by a class name, compared ASCII case-insensitively. A new object is added to
// the list only after it has been read in full, so a throw partway through leaves the list with
// just the items before it.
void TEntClas::ReadListItems(TStream& in, RefList& list, int depth) {
  const int32_t itemCount = ReadItemCount(in, 4);
  for (int32_t i = 0; i < itemCount; ++i) {
    const std::string className = ReadCountedBytes(in);
    if (base::SameTextAscii(className, "TCFDataSet") ||
        base::SameTextAscii(className, "TCFShtDataSet")) {
      std::string componentName = base::ToValidUtf8(ReadCountedBytes(in));
      // The component name is read before the object is created, keeping the stream order of class
      // name, component name, then dataset data.
      std::unique_ptr<TObject> obj = EntityClasses().Create(className);
      auto* dataSet = dynamic_cast<TCFDataSet*>(obj.get());
      // dynamic_cast of a null pointer is also null, so both "no object" and "an object of another
      // class" end here.
      if (dataSet == nullptr) ThrowClassNotFound(className);
      dataSet->DisableControls();
      dataSet->LoadFromStream(in);
      dataSet->SetName(std::move(componentName));
      list.push_back(std::move(obj));
    } else if (base::SameTextAscii(className, "TMemoryStream")) {
      const auto size = ReadLE<int32_t>(in);
      if (size < 0) throw base::RangeError();
      auto memory = std::make_unique<TMemoryStream>();
      // The reservation is capped at the bytes left, so a declared size larger than the data
      // allocates no more than the data; CopyStreamBytes then refuses that size with ReadError.
      memory->Reserve(
          static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), in.Remaining())));
      CopyStreamBytes(in, *memory, size);
      memory->SetPosition(0);
      list.push_back(std::move(memory));
    } else {
      std::unique_ptr<TObject> obj = EntityClasses().Create(className);
      auto* entity = dynamic_cast<TEntClas*>(obj.get());
      if (entity == nullptr) ThrowClassNotFound(className);
      entity->ReadRecord(in, depth + 1);
      list.push_back(std::move(obj));
    }
  }
}

void TEntClas::vLoadFromStream(TStream& AStream, bool AFromBegin) {
  // Clears first, so the record replaces the entity's contents instead of adding to them; with
  // AFromBegin false, reading starts at the stream's current position.
  vClear(true);
  if (AFromBegin) AStream.SetPosition(0);
  ReadRecord(AStream, 0);
}

void TEntClas::vLoadFromBytes(std::span<const uint8_t> pvBytes) {
  base::TBytesStream in(pvBytes);
  vLoadFromStream(in, true);
}

void TEntClas::vLoadFromFile(const std::string& AFileName) {
  vClear(true);
  const std::vector<uint8_t> bytes = base::ReadFileBytes(AFileName);
  // An empty file leaves the entity cleared without error; otherwise the bytes load from their
  // start.
  if (!bytes.empty()) vLoadFromBytes(bytes);
}

}  // namespace wd::core
