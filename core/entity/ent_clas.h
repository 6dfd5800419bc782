// The client's general record: a bag of named values with typed accessors, lists of owned
// referenced objects, copying, dataset rows, a binary stream form and XML text forms.
//
// Thread rules: an entity is used by one thread at a time, with one exception: the property
// store and the property readers lock the property list, so one thread may set a value (for
// example "cancel" of a running job) while another reads it. Everything else, the reference
// lists in particular, is unguarded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/entity/variant.h"
#include "platform/base/object.h"
#include "platform/base/stream.h"

namespace wd::base {
class XmlNode;
}

namespace wd::core {

using base::TMemoryStream;
using base::TObject;
using base::TStream;

class TCFDataSet;
class TEntClas;

// A reference list: it owns its items.
using RefList = std::vector<std::unique_ptr<TObject>>;

// Event types an entity carries; the entity stores them and never calls them.
using TCFSearchDataArriveEvent = std::function<void(RefList& AList)>;
using TCFAfterWork = std::function<void(TObject* AWorkObj)>;
using TCFWork = std::function<void(TObject* AWorkObj)>;
using THttpWork = std::function<void(TObject* ASender, int64_t AWorkCount)>;
using THttpWorkBegin = std::function<void(TObject* ASender, int64_t AWorkCountMax)>;
using THttpWorkEnd = std::function<void(TObject* ASender)>;

// Deepest nesting of entities inside entities that the stream reads and writes.
inline constexpr int kMaxEntityDepth = 64;

// One named value of an entity. The name is kept as bytes in the system code page.
class TObjProp : public TObject {
 public:
  TObjProp() = default;
  TObjProp(std::string_view name, Variant value);

  std::string ClassName() const override { return "TObjProp"; }

  std::string PropName() const;
  void SetPropName(std::string_view name);
  // The stored name bytes, as the stream carries them.
  const std::string& PropNameBytes() const { return FPropName; }
  void SetPropNameBytes(std::string bytes) { FPropName = std::move(bytes); }

  const Variant& PropValue() const { return FPropValue; }
  void SetPropValue(Variant value) { FPropValue = std::move(value); }

  std::unique_ptr<TObjProp> poCopyObj() const;

 private:
  std::string FPropName;
  Variant FPropValue;
};

class TEntClas : public TObject {
 public:
  TEntClas();
  ~TEntClas() override;
  TEntClas(const TEntClas&) = delete;
  TEntClas& operator=(const TEntClas&) = delete;

  std::string ClassName() const override { return "TEntClas"; }
  // The virtual constructor: a new, empty entity of this object's own class. Subclasses
  // override it (and ClassName) so copies and stream reads make them as themselves.
  virtual std::unique_ptr<TEntClas> Create() const;

  // Hook called on property stores while TrigPropValueChange() is on; empty here.
  virtual void DoPropValueChange(const std::string& APropName, const Variant& AValue);
  virtual void vAfterPost();

  // Properties. Names compare case-insensitively under the user's locale; the first match wins.
  void SetObjProp(std::string_view APropName, const Variant& APropValue);
  void SetObjProp(std::string_view APropName, int32_t APropValue);
  bool ExistsProp(std::string_view APropName) const;
  Variant varGetObjProp(std::string_view APropName) const;  // null when missing
  // Copies the value into `result` when found; otherwise leaves `result` as it was.
  bool GetObjProp(std::string_view APropName, Variant& result) const;
  std::string strGetObjProp(std::string_view APropName) const;
  int32_t iGetObjProp(std::string_view APropName) const;  // throws RangeError outside 32 bits
  double dGetObjProp(std::string_view APropName) const;
  int iGetPropCount() const;
  // The property at a 0-based position; the entity keeps it. Throws ListIndexError.
  TObjProp* vGetPropObj(int iIndex) const;
  // Appends without looking for a property of the same name; the entity takes ownership.
  void vAddProp(std::unique_ptr<TObjProp> AObj);
  void vAddPropFromObj(const TEntClas& AObj);
  void vRemoveProp(std::string_view APropName);
  void vChangePropName(std::string_view APropName, std::string_view ANewPropName);

  // Typed accessors; each reads through strGetObjProp and writes through SetObjProp.
  std::string sGetProp(std::string_view AKey) const;
  void sSetProp(std::string_view AKey, std::string_view AValue);  // code 258
  int32_t iGetProp(std::string_view AKey) const;                  // integer text, 0 otherwise
  void iSetProp(std::string_view AKey, int32_t AValue);           // code 3
  int64_t iGetProp64(std::string_view AKey) const;
  void iSetProp64(std::string_view AKey, int64_t AValue);  // code 20
  double dGetProp(std::string_view AKey) const;
  void dSetProp(std::string_view AKey, double AValue);  // code 5
  bool bGetProp(std::string_view AKey) const;           // iGetProp > 0
  void bSetProp(std::string_view AKey, bool AValue);    // 1 or 0, code 3

  // Attributes.
  std::string ErrorMsg() const { return sGetProp("_WorkErrorMsg"); }
  void SetErrorMsg(std::string_view msg) { sSetProp("_WorkErrorMsg", msg); }
  void CheckError() const;  // throws base::Error(ErrorMsg()) when it is not empty
  std::string TransAction();
  void SetTransAction(std::string_view value);
  std::string SessionId() const { return strGetObjProp("SessionID"); }
  void SetSessionId(std::string_view value) { SetObjProp("SessionID", Variant::UString(value)); }
  int32_t ObjId() const;
  void SetObjId(int32_t value);
  int32_t TypeId() const { return FObjTypeId; }
  std::string GetClassName() const { return ClassName(); }
  std::string GetTableName() const;
  std::string TableName() const { return GetTableName(); }

  int32_t PackageID() const { return FPackageID; }
  void SetPackageID(int32_t v) { FPackageID = v; }
  int32_t ObjTypeId() const { return FObjTypeId; }
  void SetObjTypeId(int32_t v) { FObjTypeId = v; }
  int32_t Updated() const { return FUpdated; }
  void SetUpdated(int32_t v) { FUpdated = v; }
  bool ClientAction() const { return FClientAction; }
  void SetClientAction(bool v) { FClientAction = v; }
  const std::string& KeyIdName() const { return FKeyIdName; }
  bool TrigPropValueChange() const { return FTrigPropValueChange; }
  void SetTrigPropValueChange(bool v) { FTrigPropValueChange = v; }

  const TCFSearchDataArriveEvent& OnSearchDataArrive() const { return FSearchDataArriveEvent; }
  void SetOnSearchDataArrive(TCFSearchDataArriveEvent e) { FSearchDataArriveEvent = std::move(e); }
  const TCFAfterWork& OnAfterWork() const { return FOnAfterWork; }
  void SetOnAfterWork(TCFAfterWork e) { FOnAfterWork = std::move(e); }
  const TCFWork& OnWork() const { return FOnWork; }
  void SetOnWork(TCFWork e) { FOnWork = std::move(e); }
  const THttpWork& OnHttpWork() const { return FOnHttpWork; }
  void SetOnHttpWork(THttpWork e) { FOnHttpWork = std::move(e); }
  const THttpWorkBegin& OnHttpWorkBegin() const { return FOnHttpWorkBegin; }
  void SetOnHttpWorkBegin(THttpWorkBegin e) { FOnHttpWorkBegin = std::move(e); }
  const THttpWorkEnd& OnHttpWorkEnd() const { return FOnHttpWorkEnd; }
  void SetOnHttpWorkEnd(THttpWorkEnd e) { FOnHttpWorkEnd = std::move(e); }

  // Clearing. With true every property goes; with false each keeps its name and position and
  // gets the zero of its kind. Both destroy the items of every reference list.
  virtual void vClear(bool AClearPropName);
  // Destroys the items of every reference list; with AFreeList the lists are released too and
  // the entity may only be destroyed afterwards (reference operations then throw).
  void vDelRefList(bool AFreeList);

  // The reference list ObjRef. Throws base::Error once the lists were released.
  RefList& ObjRef();
  const RefList& ObjRef() const;
  // Appends an owned object. Throws base::Error when the object is this entity or holds it
  // somewhere below, since references never form a cycle.
  virtual void vAddRefObj(std::unique_ptr<TObject> AObj);
  // Moves every item of AList here (AList ends empty), or with ACopy appends copies made by
  // poCopyObj(true) and leaves AList as it was (every item must then be an entity).
  virtual void vAddRefObj(RefList& AList, bool ACopy);
  int iGetRefCount() const;
  // The item at a 0-based position as an entity; the entity keeps it.
  // Throws ArgumentOutOfRangeError, or InvalidCastError for an item that is no entity.
  TEntClas* poGetRefObj(int iIndex) const;
  // Removes the item at a 0-based position; with ADeleteObj it is destroyed and null is
  // returned, otherwise the caller receives it. Throws ArgumentOutOfRangeError.
  std::unique_ptr<TObject> vRemoveRef(int iIndex, bool ADeleteObj);

  // The reference lists this class declares, in stream order. A subclass that declares more
  // overrides this and appends its own after the base's.
  struct NamedRefList {
    std::string_view name;
    RefList* list;
  };
  virtual std::vector<NamedRefList> RefLists();

  // An object-typed published property looked up by name (case-insensitive for ASCII), as
  // the stream reader resolves list records.
  struct ClassProp {
    enum Kind { kMissing, kRefList, kDataSet, kOther } kind = kMissing;
    RefList* list = nullptr;        // kRefList; null once released
    TCFDataSet* dataSet = nullptr;  // kDataSet
    bool isNull = false;            // the property exists but holds no object
  };
  virtual ClassProp FindClassProp(std::string_view name);

  // Copying.
  std::unique_ptr<TEntClas> poCopyObj(bool ACopyRef) const;
  // Copies AObj's properties by name (AExcludeProp: comma-separated names to pass over).
  void ObjFromObj(const TEntClas& AObj, bool ACopyRef, bool ADeleteSelfRef,
                  std::string_view AExcludeProp);
  // For every reference list: copies ASrcObj's entities and datasets into this entity's list of
  // the same name (after destroying this one's items with ADeleteSelfRef). Other items are not
  // copied. Throws base::Error when ASrcObj lacks one of this class's lists.
  void vCopyRefList(const TEntClas& ASrcObj, bool ADeleteSelfRef);
  // Moves (ADeleteSelfRef) or copies the entities of ObjRef whose class is AClassName (all when
  // empty) into AList; other references stay.
  void vCopyRefListToList(RefList& AList, std::string_view AClassName, bool ADeleteSelfRef);
  // Appends the whole tree below this entity, depth first in pre-order. This form hands out
  // the entities themselves: they stay owned by their holders.
  void vRecursivePutObjRefList(std::vector<TEntClas*>& AList);
  // This form appends copies without references (poCopyObj(false)), owned by AList.
  void vRecursivePutObjRefList(RefList& AList);

  // Deleting and detaching references.
  void vDeleteAllRef(std::string_view AClassName);
  // Keeps only references whose class is named in AExcludeClassName ("A|B"; the separator
  // is always "|", ASep has no effect).
  void vDeleteAllRefR(std::string_view AExcludeClassName, std::string_view ASep = "|");
  // Takes out of every reference list the items of class AClassName (all when empty) without
  // destroying them: they are returned to the caller, who now owns them.
  RefList vClearAllRef(std::string_view AClassName);

  // Searching ObjRef by class name (case-insensitive for ASCII). Throws InvalidCastError when
  // the match is no entity.
  TEntClas* GetFirstRef(std::string_view AClassName);
  TEntClas* GetNext();

  // Dataset rows.
  void RowToObj(const TCFDataSet& ADataSet);
  void vRefObjFromDataSet(TCFDataSet& ADataSet, std::string_view AClassName);
  TCFDataSet& RefObjsDataSet();

  // Binary stream form.
  void vSaveToStream(TStream& AStream);
  void vLoadFromStream(TStream& AStream, bool AFromBegin);
  std::vector<uint8_t> vSaveToBytes();
  void vLoadFromBytes(std::span<const uint8_t> pvBytes);
  void vSaveToFile(const std::string& AFileName);
  void vLoadFromFile(const std::string& AFileName);

  // XML text forms (nothing reads them back).
  std::string vSaveToString(bool AIncludeRN) const;
  void vSaveToXml(const std::string& AFile) const;
  void vSaveToXml2(const std::string& AFile, bool doEncode) const;
  std::string vSaveToString2(bool AIncludeRN, bool doEncode) const;
  static void doObjRefToXML(base::XmlNode& aNode, const TEntClas& obj, bool doEncode);
  std::string GetNodeNameFromClassName() const;
  // Each UTF-16 unit of the text as upper-case hex with at least two digits.
  static std::string GetHexString(std::string_view source);

 protected:
  void SetKeyIdName(std::string name) { FKeyIdName = std::move(name); }

  TCFSearchDataArriveEvent FSearchDataArriveEvent;
  TCFAfterWork FOnAfterWork;
  TCFWork FOnWork;
  THttpWork FOnHttpWork;
  THttpWorkBegin FOnHttpWorkBegin;
  THttpWorkEnd FOnHttpWorkEnd;

 private:
  struct PropEntry {
    std::string key;  // the name as it was given
    std::unique_ptr<TObjProp> prop;
  };

  std::vector<NamedRefList> AllRefLists() const;
  int FindPropLocked(std::string_view name) const;
  void AppendProp(std::unique_ptr<TObjProp> prop, std::string key);
  void CheckAddable(const TObject& obj) const;

  void WriteRecord(TStream& out, int depth);
  void ReadRecord(TStream& in, int depth);
  void ReadListItems(TStream& in, RefList& list, int depth);
  void WriteXmlElement(std::string& out, bool includeRN, int depth) const;

  mutable std::mutex m_propLock;  // guards m_arrObjProp
  std::vector<PropEntry> m_arrObjProp;
  RefList m_arrObjRef;
  bool m_refListsReleased = false;
  std::unique_ptr<TCFDataSet> FRefObjsDataSet;
  int32_t FPackageID = 3;
  std::string FTransAction;
  int32_t FObjTypeId = 0;
  std::string FKeyIdName;
  int32_t FUpdated = 1;
  bool FClientAction = false;
  std::string FCodeField = "code";
  bool FTrigPropValueChange = false;
  int FRefObjPos = 0;
  std::string FRefClassName;
};

// The classes that can be made by name: TCFDataSet and TEntClas are registered on first use,
// in that order. A subclass that travels in streams registers itself here. Thread-safe.
base::ClassRegistry& EntityClasses();

// An entity of the class registered under AClassName, with ASessionId set when not empty.
// Throws base::Error "类%s没有注册" when no entity class is registered under the name.
std::unique_ptr<TEntClas> CreateEntClasByName(std::string_view AClassName,
                                              std::string_view ASessionId);

// Destroys the items of AList in order and empties it.
void FreeListItems(RefList& AList);

// Copies ACount bytes from ASource's position to ADest through a buffer of at most 61440
// bytes. Throws ReadError on a short read. Returns ACount.
int64_t CopyStreamBytes(TStream& ASource, TStream& ADest, int64_t ACount);

// Escapes the five XML special characters.
std::string EscapeXmlText(std::string_view AText);

}  // namespace wd::core
