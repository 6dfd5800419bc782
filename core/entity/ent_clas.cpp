// Properties, typed accessors, clearing and the basic reference-list operations.
#include "core/entity/ent_clas.h"

#include <algorithm>

#include "core/entity/cf_dataset.h"
#include "platform/base/errors.h"
#include "platform/base/numtext.h"
#include "platform/base/text.h"

namespace wd::core {

// ---- TObjProp ---------------------------------------------------------------------------

TObjProp::TObjProp(std::string_view name, Variant value)
    : FPropName(base::ToValidUtf8(name)), FPropValue(std::move(value)) {}

// The name is passed through ToValidUtf8 again on each read.
std::string TObjProp::PropName() const { return base::ToValidUtf8(FPropName); }

void TObjProp::SetPropName(std::string_view name) { FPropName = base::ToValidUtf8(name); }

// A new property with this one's name and value; the copy stands alone.
std::unique_ptr<TObjProp> TObjProp::poCopyObj() const {
  return std::make_unique<TObjProp>(PropName(), FPropValue);
}

// ---- registry and unit routines ----------------------------------------------------------

base::ClassRegistry& EntityClasses() {
  // Built once by the lambda (static initialization in C++ runs only once, even across threads).
  // It is never deleted, so it stays usable until the process ends.
  static base::ClassRegistry* registry = [] {
    auto* r = new base::ClassRegistry;  // lives for the whole process
    r->Register("TCFDataSet", [] { return std::make_unique<TCFDataSet>(); });
    r->Register("TEntClas", [] { return std::make_unique<TEntClas>(); });
    return r;
  }();
  return *registry;
}

void FreeListItems(RefList& AList) {
  // In list order, as the holders expect.
  for (auto& item : AList) item.reset();
  AList.clear();
}

// ---- creation ----------------------------------------------------------------------------

TEntClas::TEntClas() = default;

// Properties are freed under the lock, then the reference lists, then the dataset.
TEntClas::~TEntClas() {
  {
    const std::lock_guard lock(m_propLock);
    for (auto& entry : m_arrObjProp) entry.prop.reset();
    m_arrObjProp.clear();
  }
  FreeListItems(m_arrObjRef);
  FRefObjsDataSet.reset();
}

std::unique_ptr<TEntClas> TEntClas::Create() const { return std::make_unique<TEntClas>(); }

void TEntClas::DoPropValueChange(const std::string&, const Variant&) {}

void TEntClas::vAfterPost() {}

// ---- properties ----------------------------------------------------------------------------

int TEntClas::FindPropLocked(std::string_view name) const {
  for (size_t i = 0; i < m_arrObjProp.size(); ++i) {
    if (base::SameTextLocale(m_arrObjProp[i].key, name)) return static_cast<int>(i);
  }
  return -1;
}

void TEntClas::AppendProp(std::unique_ptr<TObjProp> prop, std::string key) {
  const std::lock_guard lock(m_propLock);
  m_arrObjProp.push_back({std::move(key), std::move(prop)});
}

// An empty name is ignored. The change hook runs after the lock is released, so the hook can call
// the property methods, which take the lock themselves.
void TEntClas::SetObjProp(std::string_view APropName, const Variant& APropValue) {
  if (APropName.empty()) return;
  {
    const std::lock_guard lock(m_propLock);
    const int i = FindPropLocked(APropName);
    if (i >= 0) {
      m_arrObjProp[static_cast<size_t>(i)].prop->SetPropValue(APropValue);
    } else {
      m_arrObjProp.push_back(
          {std::string(APropName), std::make_unique<TObjProp>(APropName, APropValue)});
    }
  }
  if (FTrigPropValueChange) DoPropValueChange(std::string(APropName), APropValue);
}

void TEntClas::SetObjProp(std::string_view APropName, int32_t APropValue) {
  SetObjProp(APropName, Variant::Integer(APropValue));
}

bool TEntClas::ExistsProp(std::string_view APropName) const {
  const std::lock_guard lock(m_propLock);
  return FindPropLocked(APropName) >= 0;
}

// When the name is not found, `result` is left untouched.
bool TEntClas::GetObjProp(std::string_view APropName, Variant& result) const {
  if (APropName.empty()) return false;
  const std::lock_guard lock(m_propLock);
  const int i = FindPropLocked(APropName);
  if (i < 0) return false;
  result = m_arrObjProp[static_cast<size_t>(i)].prop->PropValue();
  return true;
}

Variant TEntClas::varGetObjProp(std::string_view APropName) const {
  Variant v = Variant::Null();
  GetObjProp(APropName, v);
  return v;
}

std::string TEntClas::strGetObjProp(std::string_view APropName) const {
  Variant v;
  if (!GetObjProp(APropName, v)) return "";
  return v.ToText();
}

// A missing property reads as 0, the same as a stored zero.
int32_t TEntClas::iGetObjProp(std::string_view APropName) const {
  Variant v;
  if (!GetObjProp(APropName, v)) return 0;
  return v.ToInteger();
}

double TEntClas::dGetObjProp(std::string_view APropName) const {
  Variant v;
  if (!GetObjProp(APropName, v)) return 0.0;
  return v.ToDouble();
}

int TEntClas::iGetPropCount() const {
  const std::lock_guard lock(m_propLock);
  return static_cast<int>(m_arrObjProp.size());
}

// The property stays owned by the entity. The pointer is valid until that property is removed or
// the properties are cleared.
TObjProp* TEntClas::vGetPropObj(int iIndex) const {
  const std::lock_guard lock(m_propLock);
  if (iIndex < 0 || static_cast<size_t>(iIndex) >= m_arrObjProp.size())
    throw base::ListIndexError(iIndex);
  return m_arrObjProp[static_cast<size_t>(iIndex)].prop.get();
}

// The hook runs before the property is added. Names are not checked for duplicates: a second
// property with the same name is appended, and lookups find the earlier one.
void TEntClas::vAddProp(std::unique_ptr<TObjProp> AObj) {
  if (!AObj) return;
  if (FTrigPropValueChange) DoPropValueChange(AObj->PropName(), AObj->PropValue());
  std::string key = AObj->PropName();
  AppendProp(std::move(AObj), std::move(key));
}

// Copies are made under the source's lock and added after it is released. Adding an entity's
// properties to itself therefore never takes the same lock twice.
void TEntClas::vAddPropFromObj(const TEntClas& AObj) {
  std::vector<std::unique_ptr<TObjProp>> copies;
  {
    const std::lock_guard lock(AObj.m_propLock);
    copies.reserve(AObj.m_arrObjProp.size());
    for (const auto& entry : AObj.m_arrObjProp) copies.push_back(entry.prop->poCopyObj());
  }
  for (auto& copy : copies) vAddProp(std::move(copy));
}

// Removes only the first property whose name matches ASCII case-insensitively.
void TEntClas::vRemoveProp(std::string_view APropName) {
  if (APropName.empty()) return;
  const std::lock_guard lock(m_propLock);
  for (auto it = m_arrObjProp.begin(); it != m_arrObjProp.end(); ++it) {
    if (base::SameTextAscii(it->prop->PropName(), APropName)) {
      m_arrObjProp.erase(it);
      return;
    }
  }
}

// Both the property's name and the lookup key change, so FindPropLocked finds the property under
// its new name.
void TEntClas::vChangePropName(std::string_view APropName, std::string_view ANewPropName) {
  if (APropName.empty() || ANewPropName.empty()) return;
  const std::lock_guard lock(m_propLock);
  for (auto& entry : m_arrObjProp) {
    if (base::SameTextAscii(entry.prop->PropName(), APropName)) {
      entry.prop->SetPropName(ANewPropName);
      entry.key = std::string(ANewPropName);
      return;
    }
  }
}

// ---- typed accessors -----------------------------------------------------------------------

std::string TEntClas::sGetProp(std::string_view AKey) const { return strGetObjProp(AKey); }

void TEntClas::sSetProp(std::string_view AKey, std::string_view AValue) {
  SetObjProp(AKey, Variant::UString(AValue));
}

// Reads the value's text form; text that does not parse gives 0.
int32_t TEntClas::iGetProp(std::string_view AKey) const {
  int32_t v = 0;
  return base::TryParseInt32(sGetProp(AKey), v) ? v : 0;
}

void TEntClas::iSetProp(std::string_view AKey, int32_t AValue) {
  SetObjProp(AKey, Variant::Integer(AValue));
}

int64_t TEntClas::iGetProp64(std::string_view AKey) const {
  int64_t v = 0;
  return base::TryParseInt64(sGetProp(AKey), v) ? v : 0;
}

void TEntClas::iSetProp64(std::string_view AKey, int64_t AValue) {
  SetObjProp(AKey, Variant::Int64(AValue));
}

double TEntClas::dGetProp(std::string_view AKey) const {
  double v = 0;
  return base::TryParseFloat(sGetProp(AKey), v) ? v : 0.0;
}

void TEntClas::dSetProp(std::string_view AKey, double AValue) {
  SetObjProp(AKey, Variant::Double(AValue));
}

// Only a value above zero is true, so a stored -1 reads as false.
bool TEntClas::bGetProp(std::string_view AKey) const { return iGetProp(AKey) > 0; }

void TEntClas::bSetProp(std::string_view AKey, bool AValue) { iSetProp(AKey, AValue ? 1 : 0); }

// ---- attributes ------------------------------------------------------------------------------

void TEntClas::CheckError() const {
  const std::string msg = ErrorMsg();
  if (!msg.empty()) throw base::Error(msg);
}

// The value is cached once it is non-empty; while it is empty, the property is read again on each
// call.
std::string TEntClas::TransAction() {
  if (FTransAction.empty()) FTransAction = strGetObjProp("TransAction");
  return FTransAction;
}

void TEntClas::SetTransAction(std::string_view value) {
  SetObjProp("TransAction", Variant::UString(value));
  FTransAction = std::string(value);
}

namespace {

base::Error MissingKeyIdName(const std::string& className) {
  return base::Error("类“" + className + "”没有设置属性FKeyIdName的值");
}

}  // namespace

// An entity with a non-zero FObjTypeId must name its key property, or an error naming the class is
// thrown. With no type id and no key name, the id is 0.
int32_t TEntClas::ObjId() const {
  if (FObjTypeId != 0 && FKeyIdName.empty()) throw MissingKeyIdName(ClassName());
  if (FKeyIdName.empty()) return 0;
  return iGetObjProp(FKeyIdName);
}

void TEntClas::SetObjId(int32_t value) {
  if (FObjTypeId != 0 && FKeyIdName.empty()) throw MissingKeyIdName(ClassName());
  SetObjProp(FKeyIdName, value);  // stores nothing while the name is empty
}

// Example: a class named "TEntClas" gives the table name "entclas" (first character dropped, then
// lowercased as ASCII).
std::string TEntClas::GetTableName() const {
  const std::string name = ClassName();
  return name.empty() ? name : base::AsciiLower(std::string_view(name).substr(1));
}

// ---- clearing --------------------------------------------------------------------------------

void TEntClas::vClear(bool AClearPropName) {
  {
    const std::lock_guard lock(m_propLock);
    if (AClearPropName) {
      for (auto& entry : m_arrObjProp) entry.prop.reset();
      m_arrObjProp.clear();
    } else {
      for (auto& entry : m_arrObjProp) {
        switch (entry.prop->PropValue().VType()) {
          case varSmallint:
          case varInteger:
          case varByte:
            entry.prop->SetPropValue(Variant::Byte(0));
            break;
          case varSingle:
          case varDouble:
          case varCurrency:
            entry.prop->SetPropValue(Variant::Currency(0));
            break;
          case varOleStr:
          case varString:
          case varUString:
            entry.prop->SetPropValue(Variant::UString(std::u16string()));
            break;
          default:
            break;
        }
      }
    }
  }
  // The reference lists are emptied but stay usable.
  vDelRefList(false);
}

std::vector<TEntClas::NamedRefList> TEntClas::RefLists() {
  if (m_refListsReleased) return {{"ObjRef", nullptr}};
  return {{"ObjRef", &m_arrObjRef}};
}

std::vector<TEntClas::NamedRefList> TEntClas::AllRefLists() const {
  // RefLists() is virtual and non-const so subclasses can hand out their own lists.
  return const_cast<TEntClas*>(this)->RefLists();
}

// With AFreeList true, the lists are marked released. From then on ObjRef throws, and RefLists
// reports the list as null.
void TEntClas::vDelRefList(bool AFreeList) {
  for (const auto& named : RefLists()) {
    if (named.list != nullptr) FreeListItems(*named.list);
  }
  if (AFreeList) m_refListsReleased = true;
}

// ---- reference list basics --------------------------------------------------------------------

RefList& TEntClas::ObjRef() {
  if (m_refListsReleased) throw base::Error(ClassName() + ".ObjRef has been released");
  return m_arrObjRef;
}

const RefList& TEntClas::ObjRef() const { return const_cast<TEntClas*>(this)->ObjRef(); }

namespace {

// True when `target` is `root` or lies anywhere in the entity tree below it.
bool TreeContains(const TObject& root, const TObject* target) {
  // Searches depth-first through every reference list of each entity; objects that are not
  // entities are leaves.
  if (&root == target) return true;
  auto* entity = dynamic_cast<const TEntClas*>(&root);
  if (entity == nullptr) return false;
  for (const auto& named : const_cast<TEntClas*>(entity)->RefLists()) {
    if (named.list == nullptr) continue;
    for (const auto& item : *named.list) {
      if (item && TreeContains(*item, target)) return true;
    }
  }
  return false;
}

}  // namespace

// Refuses any object whose tree already holds this entity; otherwise the entity would end up
// owning itself.
void TEntClas::CheckAddable(const TObject& obj) const {
  if (TreeContains(obj, this))
    throw base::Error("A reference cannot hold the entity it belongs to");
}

// A null item is accepted and stored as an empty slot.
void TEntClas::vAddRefObj(std::unique_ptr<TObject> AObj) {
  if (AObj) CheckAddable(*AObj);
  ObjRef().push_back(std::move(AObj));
}

// In copy mode every item must be an entity; a null item also fails the cast. Every item is
// checked before any copy is added.
void TEntClas::vAddRefObj(RefList& AList, bool ACopy) {
  if (ACopy) {
    for (const auto& item : AList) {
      if (dynamic_cast<const TEntClas*>(item.get()) == nullptr) throw base::InvalidCastError();
    }
    // Copies first: AList may be ObjRef itself.
    RefList copies;
    for (const auto& item : AList)
      copies.push_back(static_cast<const TEntClas&>(*item).poCopyObj(true));
    for (auto& copy : copies) vAddRefObj(std::move(copy));
    return;
  }
  // Every item is checked before any is moved, so a refused item leaves both AList and ObjRef
  // unchanged.
  if (&AList == &m_arrObjRef) return;  // moving ObjRef into itself changes nothing
  for (const auto& item : AList) {
    if (item) CheckAddable(*item);
  }
  for (auto& item : AList) vAddRefObj(std::move(item));
  AList.clear();
}

int TEntClas::iGetRefCount() const { return static_cast<int>(ObjRef().size()); }

// An empty slot gives nullptr, and an item that is not an entity throws InvalidCastError.
TEntClas* TEntClas::poGetRefObj(int iIndex) const {
  const RefList& list = ObjRef();
  if (iIndex < 0 || static_cast<size_t>(iIndex) >= list.size())
    throw base::ArgumentOutOfRangeError();
  TObject* item = list[static_cast<size_t>(iIndex)].get();
  if (item == nullptr) return nullptr;
  auto* entity = dynamic_cast<TEntClas*>(item);
  if (entity == nullptr) throw base::InvalidCastError();
  return entity;
}

// Hands the item's ownership to the caller. With ADeleteObj true, the item is destroyed and the
// call returns null.
std::unique_ptr<TObject> TEntClas::vRemoveRef(int iIndex, bool ADeleteObj) {
  RefList& list = ObjRef();
  if (iIndex < 0 || static_cast<size_t>(iIndex) >= list.size())
    throw base::ArgumentOutOfRangeError();
  std::unique_ptr<TObject> item = std::move(list[static_cast<size_t>(iIndex)]);
  list.erase(list.begin() + iIndex);
  if (ADeleteObj) item.reset();
  return item;
}

}  // namespace wd::core
