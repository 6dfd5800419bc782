// Copying entities and references, searching and deleting references, and dataset rows.
#include <algorithm>

#include "core/entity/cf_dataset.h"
#include "core/entity/ent_clas.h"
#include "platform/base/errors.h"
#include "platform/base/text.h"

namespace wd::core {
namespace {

bool IsOfClass(const TObject* item, std::string_view className) {
  return item != nullptr && base::SameTextAscii(item->ClassName(), className);
}

TEntClas* AsEntity(TObject* item) {
  auto* entity = dynamic_cast<TEntClas*>(item);
  if (item != nullptr && entity == nullptr) throw base::InvalidCastError();
  return entity;
}

}  // namespace

std::unique_ptr<TEntClas> CreateEntClasByName(std::string_view AClassName,
                                              std::string_view ASessionId) {
  std::unique_ptr<TObject> obj = EntityClasses().Create(AClassName);
  auto* entity = dynamic_cast<TEntClas*>(obj.get());
  // The registry can hand back any registered TObject, so a null result and a non-entity class
  // such as TCFDataSet both raise the same "not registered" error, and the unwanted object is
  // destroyed with obj.
  if (entity == nullptr) throw base::Error("类" + std::string(AClassName) + "没有注册");
  std::unique_ptr<TEntClas> result(static_cast<TEntClas*>(obj.release()));
  if (!ASessionId.empty()) result->SetSessionId(ASessionId);
  return result;
}

// ---- copying -------------------------------------------------------------------------------

std::unique_ptr<TEntClas> TEntClas::poCopyObj(bool ACopyRef) const {
  // Create() builds the runtime class rather than TEntClas, so a subclass copies as itself. With
  // ACopyRef the references are copied deeply, since vCopyRefList calls poCopyObj(true) on each
  // entity. SessionID is then stored again through SetObjProp.
  std::unique_ptr<TEntClas> copy = Create();
  copy->vAddPropFromObj(*this);
  if (ACopyRef) copy->vCopyRefList(*this, true);
  copy->SetSessionId(SessionId());
  return copy;
}

// Example: AExcludeProp "Code,Name" becomes ",code,name,", and a property "NAME" becomes ",name,",
// which is found and passed over; non-ASCII letters keep their case, so they must match exactly.
void TEntClas::ObjFromObj(const TEntClas& AObj, bool ACopyRef, bool ADeleteSelfRef,
                          std::string_view AExcludeProp) {
  // A name is excluded when ",name," occurs in ",AExcludeProp," (ASCII letters lower-cased).
  auto fenced = [](std::string_view text) {
    std::string out(1, ',');
    out.append(base::AsciiLower(text));
    out.push_back(',');
    return out;
  };
  const std::string excluded = fenced(AExcludeProp);
  std::vector<std::pair<std::string, Variant>> values;
  {
    // Values are gathered under AObj's lock and stored only after it is released, because
    // SetObjProp takes this entity's own lock; when AObj is this entity, the non-recursive mutex
    // would otherwise be locked twice.
    const std::lock_guard lock(AObj.m_propLock);
    for (const auto& entry : AObj.m_arrObjProp) {
      std::string name = entry.prop->PropName();
      if (!AExcludeProp.empty() && excluded.find(fenced(name)) != std::string::npos) continue;
      values.emplace_back(std::move(name), entry.prop->PropValue());
    }
  }
  for (const auto& [name, value] : values) SetObjProp(name, value);
  if (ACopyRef) vCopyRefList(AObj, ADeleteSelfRef);
}

void TEntClas::vCopyRefList(const TEntClas& ASrcObj, bool ADeleteSelfRef) {
  const auto sourceLists = ASrcObj.AllRefLists();
  // Lists are processed in turn, so a missing source list throws after the earlier lists were
  // already copied.
  for (const auto& own : RefLists()) {
    const auto src =
        std::find_if(sourceLists.begin(), sourceLists.end(),
                     [&](const NamedRefList& l) { return base::SameTextAscii(l.name, own.name); });
    if (src == sourceLists.end()) {
      throw base::Error(ASrcObj.ClassName() + " has no reference list " + std::string(own.name));
    }
    // A list released on either side is passed over without error.
    if (own.list == nullptr || src->list == nullptr) continue;
    // Copies first, so a failure leaves this entity's list as it was (and a list copied onto
    // itself is read before it changes).
    RefList copies;
    for (const auto& item : *src->list) {
      // Entities and datasets are copied; any other item is silently left out of the copy.
      if (const auto* entity = dynamic_cast<const TEntClas*>(item.get())) {
        copies.push_back(entity->poCopyObj(true));
      } else if (const auto* dataSet = dynamic_cast<const TCFDataSet*>(item.get())) {
        copies.push_back(dataSet->poCopyObj());
      }
    }
    // Without ADeleteSelfRef the copies go after the items already present.
    if (ADeleteSelfRef) FreeListItems(*own.list);
    for (auto& copy : copies) own.list->push_back(std::move(copy));
  }
}

void TEntClas::vCopyRefListToList(RefList& AList, std::string_view AClassName,
                                  bool ADeleteSelfRef) {
  RefList& list = ObjRef();
  // Moving a list into itself would erase from and push onto the container being walked, so the
  // call does nothing then.
  if (&AList == &list) return;
  for (auto it = list.begin(); it != list.end();) {
    auto* entity = dynamic_cast<TEntClas*>(it->get());
    if (entity == nullptr || (!AClassName.empty() && !IsOfClass(entity, AClassName))) {
      ++it;
      continue;
    }
    // A moved item is erased and erase returns the next position. Either way, AList receives the
    // matches in their ObjRef order.
    if (ADeleteSelfRef) {
      AList.push_back(std::move(*it));
      it = list.erase(it);
    } else {
      AList.push_back(entity->poCopyObj(true));
      ++it;
    }
  }
}

// Example: ObjRef holding A (which holds A1) and then B appends A, A1, B. Null items are skipped,
// but a non-null item that is no entity throws InvalidCastError through AsEntity.
void TEntClas::vRecursivePutObjRefList(std::vector<TEntClas*>& AList) {
  for (const auto& item : ObjRef()) {
    TEntClas* entity = AsEntity(item.get());
    if (entity == nullptr) continue;
    AList.push_back(entity);
    entity->vRecursivePutObjRefList(AList);
  }
}

void TEntClas::vRecursivePutObjRefList(RefList& AList) {
  for (const auto& item : ObjRef()) {
    TEntClas* entity = AsEntity(item.get());
    if (entity == nullptr) continue;
    // The copies carry no references, so the tree shape survives only as the order of the flat
    // list.
    AList.push_back(entity->poCopyObj(false));
    entity->vRecursivePutObjRefList(AList);
  }
}

// ---- deleting and detaching --------------------------------------------------------------------

void TEntClas::vDeleteAllRef(std::string_view AClassName) {
  // An empty name clears every reference list, while a class name only affects ObjRef.
  if (AClassName.empty()) {
    vDelRefList(false);
    return;
  }
  RefList& list = ObjRef();
  // Matching is on each item's own ClassName, so a subclass instance survives a delete by its base
  // class's name; null items never match.
  std::erase_if(list, [&](const std::unique_ptr<TObject>& item) {
    return IsOfClass(item.get(), AClassName);
  });
}

void TEntClas::vDeleteAllRefR(std::string_view AExcludeClassName, std::string_view /*ASep*/) {
  std::vector<std::string_view> keep;
  std::string_view rest = AExcludeClassName;
  while (!rest.empty()) {
    const size_t bar = rest.find('|');
    const std::string_view piece = rest.substr(0, bar);
    // An empty piece ends the parsing: "A||B" keeps only A, and "|A" keeps nothing, so every
    // reference is deleted.
    if (piece.empty()) break;
    keep.push_back(piece);
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  RefList& list = ObjRef();
  std::erase_if(list, [&](const std::unique_ptr<TObject>& item) {
    // Null items get an empty name, which no kept piece equals, so they are always deleted.
    const std::string name = item ? item->ClassName() : std::string();
    return std::none_of(keep.begin(), keep.end(),
                        [&](std::string_view k) { return base::SameTextLocale(name, k); });
  });
}

RefList TEntClas::vClearAllRef(std::string_view AClassName) {
  RefList detached;
  for (const auto& named : RefLists()) {
    if (named.list == nullptr) continue;
    RefList& list = *named.list;
    for (auto it = list.begin(); it != list.end();) {
      // Unlike vDeleteAllRef, every declared list is searched; with an empty name every item, null
      // ones included, is detached, in list order and then item order.
      if (AClassName.empty() || IsOfClass(it->get(), AClassName)) {
        detached.push_back(std::move(*it));
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }
  return detached;
}

// ---- searching ---------------------------------------------------------------------------------

TEntClas* TEntClas::GetFirstRef(std::string_view AClassName) {
  FRefClassName = std::string(AClassName);
  // The empty name is still stored, so a following GetNext() returns null as well.
  if (AClassName.empty()) return nullptr;
  const RefList& list = ObjRef();
  for (size_t i = 0; i < list.size(); ++i) {
    if (IsOfClass(list[i].get(), AClassName)) {
      TEntClas* entity = AsEntity(list[i].get());
      FRefObjPos = static_cast<int>(i);
      return entity;
    }
  }
  return nullptr;
}

TEntClas* TEntClas::GetNext() {
  if (FRefClassName.empty()) return nullptr;
  const RefList& list = ObjRef();
  // The scan resumes just after the last match, so a match at 2 makes the next scan start at 3;
  // inserting or removing items between calls shifts what it finds.
  for (size_t i = static_cast<size_t>(std::max(FRefObjPos + 1, 0)); i < list.size(); ++i) {
    if (IsOfClass(list[i].get(), FRefClassName)) {
      TEntClas* entity = AsEntity(list[i].get());
      FRefObjPos = static_cast<int>(i);
      return entity;
    }
  }
  return nullptr;
}

// ---- dataset rows
// --------------------------------------------------------------------------------

void TEntClas::RowToObj(const TCFDataSet& ADataSet) {
  // Reads the dataset's current record. Properties are appended without a name check, so a name
  // the entity already holds gets a second, hidden entry, because lookups take the first match.
  for (int f = 0; f < ADataSet.FieldCount(); ++f) {
    const TFieldDef& def = ADataSet.FieldDefs()[static_cast<size_t>(f)];
    if (def.Name.empty()) continue;
    Variant value = ADataSet.FieldValue(f);
    // Null numeric fields become the text "0" and other null fields become an empty string, so
    // every field yields a property.
    if (value.IsNull()) {
      switch (def.DataType) {
        case TFieldType::ftInteger:
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        case TFieldType::ftBCD:
          value = Variant::OleStr(u"0");
          break;
        default:
          value = Variant::UString(std::u16string());
      }
    }
    vAddProp(std::make_unique<TObjProp>(def.Name, std::move(value)));
  }
}

void TEntClas::vRefObjFromDataSet(TCFDataSet& ADataSet, std::string_view AClassName) {
  if (!ADataSet.Active()) return;
  // Each row is built through the registry, so the class must be registered; a failure throws
  // after the earlier rows were already added and before the dataset is emptied.
  const std::string className = AClassName.empty() ? ClassName() : std::string(AClassName);
  ADataSet.DisableControls();
  for (ADataSet.First(); !ADataSet.Eof(); ADataSet.Next()) {
    std::unique_ptr<TEntClas> row = CreateEntClasByName(className, "");
    row->RowToObj(ADataSet);
    vAddRefObj(std::move(row));
  }
  // Once all rows are read the dataset is emptied, and its data remains only as the new
  // references.
  ADataSet.EmptyDataSet();
}

TCFDataSet& TEntClas::RefObjsDataSet() {
  // The dataset is created on first use and is owned by the entity from then on.
  if (!FRefObjsDataSet) {
    FRefObjsDataSet = std::make_unique<TCFDataSet>();
    FRefObjsDataSet->DisableControls();
  }
  return *FRefObjsDataSet;
}

}  // namespace wd::core
