/*
 * Exercises the reference lists that entities own: adding objects one at a time or from a list (by
 * move or deep copy), reading and removing by position, copying whole entities and their
 * references, walking the reference tree, deleting or detaching by class name, searching with a
 * first/next cursor, and building entities through a class-name registry. The small factories
 * build the items, and the Describe overloads turn entities, datasets, probes and other objects
 * into text so each test can compare whole lists at once. TProbe objects write their name into a
 * caller's vector when destroyed, which is how tests tell a handover from a destruction.
 * Table-driven tests build a fresh entity per case, so one case's deletions never reach the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/entity/cf_dataset.h"
#include "core/entity/ent_clas.h"
#include "core/entity/variant.h"
#include "entity_test_classes.h"
#include "platform/base/errors.h"
#include "platform/base/stream.h"

namespace {

using namespace wd::core;
using wd::base::ArgumentOutOfRangeError;
using wd::base::Error;
using wd::base::InvalidCastError;
using wd::test::SameVariant;
using wd::test::TProbe;
using wd::test::TTestEnt;
using wd::test::TTwoListEnt;

// Sets "name" on the given entity, or on a fresh base TEntClas when none is passed. This lets
// callers name a subclass instance such as TTestEnt while it keeps its own class; Describe later
// reads the property back.
std::unique_ptr<TEntClas> Named(const std::string& name, std::unique_ptr<TEntClas> e = nullptr) {
  if (!e) e = std::make_unique<TEntClas>();
  e->sSetProp("name", name);
  return e;
}

// Builds a two-row dataset (ids 1 and 2, titles "row 1" and "row 2") identified by its component
// name. Field definitions must come before CreateDataSet, and each row needs Append, then the
// field writes, then Post, in that order.
std::unique_ptr<TCFDataSet> SmallDataSet(const std::string& componentName) {
  auto ds = std::make_unique<TCFDataSet>();
  ds->SetName(componentName);
  ds->AddFieldDef("id", TFieldType::ftInteger);
  ds->AddFieldDef("title", TFieldType::ftWideString);
  ds->CreateDataSet();
  for (int i = 1; i <= 2; ++i) {
    ds->Append();
    ds->SetFieldValue("id", Variant::Integer(i));
    ds->SetFieldValue("title", Variant::UString("row " + std::to_string(i)));
    ds->Post();
  }
  return ds;
}

// A three-byte memory stream: a TObject that is neither an entity nor a dataset, used wherever the
// code under test must skip or refuse non-entities.
std::unique_ptr<TMemoryStream> SmallStream() {
  const uint8_t bytes[] = {1, 2, 3};
  return std::make_unique<TMemoryStream>(bytes);
}

// A short description of each item: the entity's "name", the dataset's component name, or the
// class name of anything else.
std::string Describe(const TObject* item) {
  // Null gets its own text instead of being dereferenced, so lists with empty slots can still be
  // compared, such as the vector seeded with nullptr in the pre-order walk test.
  if (item == nullptr) return "<null>";
  // Subclasses such as TTestEnt match here and report their own ClassName, giving for example
  // "TTestEnt:a". An entity without a name yields its class name followed by a bare colon.
  if (const auto* e = dynamic_cast<const TEntClas*>(item))
    return e->ClassName() + ":" + e->sGetProp("name");
  if (const auto* ds = dynamic_cast<const TCFDataSet*>(item)) return "TCFDataSet:" + ds->Name();
  if (const auto* p = dynamic_cast<const TProbe*>(item)) return "TProbe:" + p->Name();
  // Anything else, such as the memory stream, is reduced to its class name alone.
  return item->ClassName();
}

// Describes an owning list in order.
std::vector<std::string> Describe(const RefList& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(Describe(item.get()));
  return out;
}

// Variant for the borrowed-pointer vectors filled by vRecursivePutObjRefList; a null entry becomes
// "<null>".
std::vector<std::string> Describe(const std::vector<TEntClas*>& list) {
  std::vector<std::string> out;
  for (const auto* item : list) out.push_back(Describe(item));
  return out;
}

// Records raw addresses so a later check can tell moved items (same addresses) from copies (new
// addresses).
std::vector<const TObject*> Pointers(const RefList& list) {
  std::vector<const TObject*> out;
  for (const auto& item : list) out.push_back(item.get());
  return out;
}

using Names = std::vector<std::string>;

// ---- adding references ----

TEST(EntityRefsAdd, SingleObjectsOfAnyClassAreOwned) {
  std::vector<std::string> destroyed;
  {
    TEntClas e;
    e.vAddRefObj(Named("a"));
    e.vAddRefObj(SmallDataSet("ds"));
    e.vAddRefObj(SmallStream());
    // The probe appends "p" to destroyed only when it is destroyed, so an empty vector here means
    // e took ownership without destroying anything.
    e.vAddRefObj(std::make_unique<TProbe>("p", &destroyed));
    EXPECT_EQ(e.iGetRefCount(), 4);
    EXPECT_EQ(Describe(e.ObjRef()),
              (Names{"TEntClas:a", "TCFDataSet:ds", "TMemoryStream", "TProbe:p"}));
    EXPECT_TRUE(destroyed.empty());
  }
  // Leaving the scope destroys e together with everything it owns; only probes report, so "p" is
  // the one visible destruction.
  EXPECT_EQ(destroyed, Names{"p"});
}

TEST(EntityRefsAdd, MovingAListEmptiesIt) {
  std::vector<std::string> destroyed;
  {
    TEntClas e;
    // This existing reference stays at index 0, so the moved items must land at indices 1 to 3,
    // hence i + 1 below.
    e.vAddRefObj(Named("old"));
    RefList list;
    list.push_back(Named("a"));
    list.push_back(std::make_unique<TProbe>("p", &destroyed));
    list.push_back(Named("b", std::make_unique<TTestEnt>()));
    const auto pointers = Pointers(list);
    // With false the items are moved: the source list gives up its items and ends empty.
    e.vAddRefObj(list, false);
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(e.iGetRefCount(), 4);
    // Identical addresses in the same order show the objects were moved after the existing item,
    // not copied.
    for (size_t i = 0; i < pointers.size(); ++i) EXPECT_EQ(e.ObjRef()[i + 1].get(), pointers[i]);
    EXPECT_TRUE(destroyed.empty());
  }
  EXPECT_EQ(destroyed, Names{"p"});
}

TEST(EntityRefsAdd, MovingObjRefIntoItselfChangesNothing) {
  TEntClas e;
  e.vAddRefObj(Named("a"));
  e.vAddRefObj(Named("b"));
  const auto before = Pointers(e.ObjRef());
  // Moving ObjRef into itself must leave the same pointers in the same order.
  e.vAddRefObj(e.ObjRef(), false);
  EXPECT_EQ(Pointers(e.ObjRef()), before);
}

TEST(EntityRefsAdd, CopyingAListLeavesItAndCopiesDeep) {
  TEntClas e;
  RefList list;
  auto withChild = Named("a", std::make_unique<TTestEnt>());
  // The nested a.1 checks that the copy reaches references of references.
  withChild->vAddRefObj(Named("a.1"));
  list.push_back(std::move(withChild));
  list.push_back(Named("b"));
  const auto pointers = Pointers(list);
  // With true the list is copied, so list keeps its own objects at their old addresses.
  e.vAddRefObj(list, true);

  EXPECT_EQ(Pointers(list), pointers);
  ASSERT_EQ(e.iGetRefCount(), 2);
  EXPECT_EQ(Describe(e.ObjRef()), (Names{"TTestEnt:a", "TEntClas:b"}));
  // New addresses at both levels (here and on the line checking a.1) show the copy is deep.
  EXPECT_NE(e.ObjRef()[0].get(), pointers[0]);
  EXPECT_EQ(Describe(e.poGetRefObj(0)->ObjRef()), Names{"TEntClas:a.1"});
  EXPECT_NE(e.poGetRefObj(0)->poGetRefObj(0),
            static_cast<TEntClas*>(list[0].get())->poGetRefObj(0));
  // Copies are made by poCopyObj: they carry "SessionID".
  EXPECT_TRUE(e.poGetRefObj(1)->ExistsProp("SessionID"));
}

TEST(EntityRefsAdd, CopyingRefusesANonEntityBeforeCopyingAnything) {
  TEntClas e;
  RefList list;
  list.push_back(Named("a"));
  list.push_back(SmallStream());
  list.push_back(Named("b"));
  // The stream sits between two entities, yet e receives nothing, not even "a" that precedes it:
  // the whole list is checked before any copy is made, and the source keeps all three items.
  EXPECT_THROW(e.vAddRefObj(list, true), InvalidCastError);
  EXPECT_EQ(e.iGetRefCount(), 0);
  EXPECT_EQ(list.size(), 3u);
}

// Copying ObjRef onto itself appends one copy of each item (the walk must not see the copies).
TEST(EntityRefsAdd, CopyingObjRefOntoItselfDoublesIt) {
  TEntClas e;
  e.vAddRefObj(Named("a"));
  e.vAddRefObj(Named("b"));
  // The walk covers only the two items present when the call starts, so the result is a, b, a, b
  // and not an endless run of copies.
  e.vAddRefObj(e.ObjRef(), true);
  EXPECT_EQ(Describe(e.ObjRef()), (Names{"TEntClas:a", "TEntClas:b", "TEntClas:a", "TEntClas:b"}));
}

TEST(EntityRefsAdd, ReferencesNeverFormACycle) {
  // root -> child -> grandchild
  auto root = Named("root");
  root->vAddRefObj(Named("child"));
  TEntClas* child = root->poGetRefObj(0);
  child->vAddRefObj(Named("grandchild"));
  TEntClas* grandchild = child->poGetRefObj(0);

  // The entity itself, its parent or its grandparent are refused; nothing moves.
  RefList holder;
  holder.push_back(std::move(root));
  // Both child and grandchild lie below root, so taking the list that holds root would make root
  // its own ancestor. Each call throws Error and holder still owns root afterwards.
  for (TEntClas* target : {child, grandchild}) {
    EXPECT_THROW(target->vAddRefObj(holder, false), Error);
    ASSERT_EQ(holder.size(), 1u);
    ASSERT_NE(holder[0], nullptr);
  }
  EXPECT_EQ(child->iGetRefCount(), 1);
  EXPECT_EQ(grandchild->iGetRefCount(), 0);

  // A refused single object is rejected too (and, handed over, is destroyed with the call).
  EXPECT_THROW(grandchild->vAddRefObj(std::move(holder[0])), Error);
  EXPECT_EQ(holder[0], nullptr);

  // An entity that only resembles the tree is accepted.
  TEntClas other;
  // The lookalike shares names with the earlier tree but holds different objects; the check goes
  // by identity, not by names.
  auto lookalike = Named("root");
  lookalike->vAddRefObj(Named("child"));
  other.vAddRefObj(std::move(lookalike));
  EXPECT_EQ(other.iGetRefCount(), 1);
}

TEST(EntityRefsAdd, EntityCannotHoldItself) {
  auto self = std::make_unique<TEntClas>();
  TEntClas* raw = self.get();
  RefList holder;
  holder.push_back(std::move(self));
  // An entity asked to own itself is refused, and the list keeps the entity.
  EXPECT_THROW(raw->vAddRefObj(holder, false), Error);
  EXPECT_EQ(holder.size(), 1u);
  EXPECT_EQ(raw->iGetRefCount(), 0);
}

// ---- reading and removing by position ----

TEST(EntityRefsPosition, GetRefObj) {
  TEntClas e;
  e.vAddRefObj(Named("a"));
  e.vAddRefObj(SmallStream());
  // poGetRefObj hands out the stored pointer itself, not a copy.
  EXPECT_EQ(e.poGetRefObj(0), e.ObjRef()[0].get());
  // Index 1 is in range but holds the stream, which gives InvalidCastError rather than a range
  // error.
  EXPECT_THROW(e.poGetRefObj(1), InvalidCastError);
  // Negative, equal to the count (2) and far beyond it are all out of range.
  for (int i : {-1, 2, 1000}) {
    SCOPED_TRACE(i);
    EXPECT_THROW(e.poGetRefObj(i), ArgumentOutOfRangeError);
  }
}

TEST(EntityRefsPosition, RemoveRef) {
  std::vector<std::string> destroyed;
  TEntClas e;
  for (const char* n : {"p0", "p1", "p2", "p3"})
    e.vAddRefObj(std::make_unique<TProbe>(n, &destroyed));

  for (int i : {-1, 4}) {
    SCOPED_TRACE(i);
    // Both modes check the index before touching anything, so the count stays 4.
    EXPECT_THROW(e.vRemoveRef(i, true), ArgumentOutOfRangeError);
    EXPECT_THROW(e.vRemoveRef(i, false), ArgumentOutOfRangeError);
  }
  EXPECT_EQ(e.iGetRefCount(), 4);

  // With false the item is removed and handed to the caller; the probe stays alive.
  std::unique_ptr<TObject> handed = e.vRemoveRef(1, false);
  ASSERT_NE(handed, nullptr);
  EXPECT_EQ(Describe(handed.get()), "TProbe:p1");
  EXPECT_TRUE(destroyed.empty());

  // With true the item is destroyed in place and nothing is returned. p2 moved to index 1 when p1
  // was removed, so it is p2 that is destroyed, leaving p0 and p3.
  EXPECT_EQ(e.vRemoveRef(1, true), nullptr);
  EXPECT_EQ(destroyed, Names{"p2"});
  EXPECT_EQ(Describe(e.ObjRef()), (Names{"TProbe:p0", "TProbe:p3"}));

  // p1 is destroyed only when the caller releases the handed-out object.
  handed.reset();
  EXPECT_EQ(destroyed, (Names{"p2", "p1"}));
}

// ---- copying whole entities ----

TEST(EntityCopy, CopyObjCopiesPropertiesAndAppendsSessionId) {
  TEntClas src;
  src.iSetProp("id", 7);
  src.sSetProp("title", "标题");
  for (bool copyRefs : {false, true}) {
    SCOPED_TRACE(copyRefs);
    // In both modes the copy keeps the source properties in order and appends SessionID with empty
    // text at the end.
    auto copy = src.poCopyObj(copyRefs);
    ASSERT_EQ(copy->iGetPropCount(), 3);
    EXPECT_EQ(copy->vGetPropObj(0)->PropName(), "id");
    EXPECT_TRUE(SameVariant(copy->vGetPropObj(0)->PropValue(), Variant::Integer(7)));
    EXPECT_EQ(copy->vGetPropObj(1)->PropName(), "title");
    EXPECT_TRUE(SameVariant(copy->vGetPropObj(1)->PropValue(), Variant::UString("标题")));
    EXPECT_EQ(copy->vGetPropObj(2)->PropName(), "SessionID");
    EXPECT_TRUE(SameVariant(copy->vGetPropObj(2)->PropValue(), Variant::UString("")));
  }
  EXPECT_EQ(src.iGetPropCount(), 2);  // the source gains nothing
}

TEST(EntityCopy, CopyObjKeepsAnExistingSessionIdInPlaceAsText) {
  TEntClas src;
  // A property already named "sessionid" in lower case counts as the session property. The copy
  // adds nothing (two properties), keeps it at position 0 under the source's spelling, and turns
  // the integer 42 into the text "42".
  src.iSetProp("sessionid", 42);
  src.sSetProp("b", "x");
  auto copy = src.poCopyObj(false);
  ASSERT_EQ(copy->iGetPropCount(), 2);
  EXPECT_EQ(copy->vGetPropObj(0)->PropName(), "sessionid");
  EXPECT_TRUE(SameVariant(copy->vGetPropObj(0)->PropValue(), Variant::UString("42")));
}

TEST(EntityCopy, CopyObjCopiesEntitiesAndDataSetsOnly) {
  TEntClas src;
  src.vAddRefObj(Named("a"));
  src.vAddRefObj(SmallStream());
  src.vAddRefObj(SmallDataSet("ds"));
  auto nested = Named("b", std::make_unique<TTestEnt>());
  nested->vAddRefObj(Named("b.1"));
  src.vAddRefObj(std::move(nested));

  // Without copying references the copy owns none at all.
  auto flat = src.poCopyObj(false);
  EXPECT_EQ(flat->iGetRefCount(), 0);

  // The stream is skipped, while entities and datasets are copied in their source order. That
  // shifts b from source index 3 to index 2 in the copy, which is why index 2 is used below.
  auto copy = src.poCopyObj(true);
  EXPECT_EQ(Describe(copy->ObjRef()), (Names{"TEntClas:a", "TCFDataSet:ds", "TTestEnt:b"}));
  for (const auto& item : copy->ObjRef()) {
    for (const auto& original : src.ObjRef()) EXPECT_NE(item.get(), original.get());
  }
  const auto* ds = dynamic_cast<const TCFDataSet*>(copy->ObjRef()[1].get());
  ASSERT_NE(ds, nullptr);
  // The dataset copy counts as equal when its saved packet matches the source dataset at source
  // index 2.
  EXPECT_EQ(ds->SavePacket(), dynamic_cast<const TCFDataSet&>(*src.ObjRef()[2]).SavePacket());
  EXPECT_EQ(Describe(copy->poGetRefObj(2)->ObjRef()), Names{"TEntClas:b.1"});
}

TEST(EntityCopy, CopyObjMakesTheSourceClassWithConstructorFields) {
  TTestEnt src;
  src.SetPackageID(9);
  src.SetObjTypeId(4);
  src.SetUpdated(0);
  src.SetClientAction(true);
  src.SetTrigPropValueChange(true);
  src.SetTransAction("cached");
  src.sSetProp("TransAction", "changed");
  src.SetOnWork([](TObject*) {});

  // The copy is built as the source's class, and the fields set above are not carried over: the
  // copy shows its own constructor's values (3, 0, 1, false, false, no OnWork handler).
  auto copy = src.poCopyObj(true);
  ASSERT_NE(dynamic_cast<TTestEnt*>(copy.get()), nullptr);
  EXPECT_EQ(copy->ClassName(), "TTestEnt");
  EXPECT_EQ(copy->PackageID(), 3);
  EXPECT_EQ(copy->ObjTypeId(), 0);
  EXPECT_EQ(copy->Updated(), 1);
  EXPECT_FALSE(copy->ClientAction());
  EXPECT_FALSE(copy->TrigPropValueChange());
  EXPECT_FALSE(copy->OnWork());
  EXPECT_EQ(src.TransAction(), "cached");
  // The source answers from its cached "cached", while the copy has no cache and reads the
  // property value "changed".
  EXPECT_EQ(copy->TransAction(), "changed");  // no cache: read from the property

  // Properties of the copy are separate storage, so writing to them leaves the source untouched.
  copy->sSetProp("TransAction", "copy only");
  EXPECT_EQ(src.sGetProp("TransAction"), "changed");
}

TEST(EntityCopy, ObjFromObjExclusionList) {
  struct Case {
    const char* exclude;
    std::vector<std::pair<std::string, std::string>> result;  // target's properties after the copy
  };
  // Source: a=1, A=2, b=3, B=4, ab=5, c=6 (twins added directly). Target starts with c=0.
  // The target stores by name, so a and A land in one property.
  const Case cases[] = {
      {"", {{"c", "6"}, {"a", "2"}, {"b", "4"}, {"ab", "5"}}},
      {"a,b", {{"c", "6"}, {"ab", "5"}}},
      {"A,B", {{"c", "6"}, {"ab", "5"}}},
      {"a, b", {{"c", "6"}, {"b", "4"}, {"ab", "5"}}},
      {"ab", {{"c", "6"}, {"a", "2"}, {"b", "4"}}},
      {"c,AB,a", {{"c", "0"}, {"b", "4"}}},
      {" a", {{"c", "6"}, {"a", "2"}, {"b", "4"}, {"ab", "5"}}},
      {"x", {{"c", "6"}, {"a", "2"}, {"b", "4"}, {"ab", "5"}}},
  };
  TEntClas src;
  src.sSetProp("a", "1");
  // vAddProp appends a second property whose name differs from "a" only in case, so the source
  // holds both.
  src.vAddProp(std::make_unique<TObjProp>("A", Variant::UString("2")));
  src.sSetProp("b", "3");
  src.vAddProp(std::make_unique<TObjProp>("B", Variant::UString("4")));
  src.sSetProp("ab", "5");
  src.sSetProp("c", "6");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.exclude));
    TEntClas dst;
    dst.sSetProp("c", "0");
    // The exclusion list is split on commas and matched case-insensitively without trimming. So
    // "A,B" drops a, A, b and B, while in "a, b" the entry " b" matches nothing and b stays at 4.
    // Copied names are written into the target by name: a then A update one property, keeping the
    // spelling "a" and the later value 2. The existing c keeps position 0 and takes 6 unless "c"
    // is excluded.
    dst.ObjFromObj(src, false, false, c.exclude);
    std::vector<std::pair<std::string, std::string>> actual;
    for (int i = 0; i < dst.iGetPropCount(); ++i) {
      // ToText turns every value into text so all properties compare the same way.
      actual.emplace_back(dst.vGetPropObj(i)->PropName(), dst.vGetPropObj(i)->PropValue().ToText());
    }
    EXPECT_EQ(actual, c.result);
  }
}

TEST(EntityCopy, ObjFromObjReferences) {
  struct Case {
    bool copyRef;
    bool deleteSelfRef;
    Names refs;
    Names destroyed;
  };
  const Case cases[] = {
      {false, false, {"TProbe:mine"}, {}},
      {false, true, {"TProbe:mine"}, {}},
      {true, false, {"TProbe:mine", "TEntClas:theirs"}, {}},
      {true, true, {"TEntClas:theirs"}, {"mine"}},
  };
  TEntClas src;
  src.vAddRefObj(Named("theirs"));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.copyRef << c.deleteSelfRef);
    std::vector<std::string> destroyed;
    TEntClas dst;
    dst.vAddRefObj(std::make_unique<TProbe>("mine", &destroyed));
    // Without copyRef the target's own references stay whatever deleteSelfRef says. With copyRef,
    // copies of the source's references are appended, and deleteSelfRef destroys the target's own
    // ones first.
    dst.ObjFromObj(src, c.copyRef, c.deleteSelfRef, "");
    EXPECT_EQ(Describe(dst.ObjRef()), c.refs);
    EXPECT_EQ(destroyed, c.destroyed);
    // The source keeps its reference in every case, so references are copied, never moved.
    EXPECT_EQ(src.iGetRefCount(), 1);
  }
}

// ---- copying references ----

TEST(EntityCopyRefs, CopyRefListReplacesOrAppends) {
  std::vector<std::string> srcDestroyed;
  TEntClas src;
  src.vAddRefObj(Named("e"));
  src.vAddRefObj(SmallStream());
  src.vAddRefObj(SmallDataSet("ds"));
  src.vAddRefObj(std::make_unique<TProbe>("not copied", &srcDestroyed));
  for (bool deleteSelf : {false, true}) {
    SCOPED_TRACE(deleteSelf);
    std::vector<std::string> destroyed;
    TEntClas dst;
    dst.vAddRefObj(std::make_unique<TProbe>("mine", &destroyed));
    // Only entities and datasets are copied: the stream and the probe are skipped. With deleteSelf
    // the target's own references are destroyed first; otherwise the copies are appended after
    // them.
    dst.vCopyRefList(src, deleteSelf);
    const Names copies = {"TEntClas:e", "TCFDataSet:ds"};
    Names expected = deleteSelf ? Names{} : Names{"TProbe:mine"};
    expected.insert(expected.end(), copies.begin(), copies.end());
    EXPECT_EQ(Describe(dst.ObjRef()), expected);
    EXPECT_EQ(destroyed, deleteSelf ? Names{"mine"} : Names{});
  }
  EXPECT_EQ(src.iGetRefCount(), 4);
  // The uncopied probe is never destroyed, so the source is left exactly as it was.
  EXPECT_TRUE(srcDestroyed.empty());
}

TEST(EntityCopyRefs, CopyRefListWalksEveryListOfTheTargetClass) {
  TTwoListEnt src;
  src.vAddRefObj(Named("r"));
  src.Extra().push_back(Named("x"));
  src.Extra().push_back(SmallDataSet("xds"));

  TTwoListEnt dst;
  dst.Extra().push_back(Named("old"));
  // Each list of the target's class is refilled from the same-named list of the source. Here
  // deleteSelf drops "old" from Extra before x and xds are copied in.
  dst.vCopyRefList(src, true);
  EXPECT_EQ(Describe(dst.ObjRef()), Names{"TEntClas:r"});
  EXPECT_EQ(Describe(dst.Extra()), (Names{"TEntClas:x", "TCFDataSet:xds"}));

  // A plain target takes only ObjRef from a richer source.
  TEntClas plain;
  // The target walks only its own lists, so a plain TEntClas takes just ObjRef from a TTwoListEnt
  // source.
  plain.vCopyRefList(src, false);
  EXPECT_EQ(Describe(plain.ObjRef()), Names{"TEntClas:r"});

  // A source without the target's second list is refused.
  TTwoListEnt rich;
  TEntClas poor;
  poor.vAddRefObj(Named("p"));
  // The target needs Extra from the source; a source without it raises Error.
  EXPECT_THROW(rich.vCopyRefList(poor, true), Error);
}

TEST(EntityCopyRefs, CopyRefListToList) {
  struct Case {
    const char* className;
    bool deleteSelf;
    Names moved;
    Names left;
  };
  // ObjRef: TEntClas a, TMemoryStream, TTestEnt b, TEntClas c.
  const Case cases[] = {
      {"", true, {"TEntClas:a", "TTestEnt:b", "TEntClas:c"}, {"TMemoryStream"}},
      {"",
       false,
       {"TEntClas:a", "TTestEnt:b", "TEntClas:c"},
       {"TEntClas:a", "TMemoryStream", "TTestEnt:b", "TEntClas:c"}},
      {"ttestent", true, {"TTestEnt:b"}, {"TEntClas:a", "TMemoryStream", "TEntClas:c"}},
      {"TEntClas",
       false,
       {"TEntClas:a", "TEntClas:c"},
       {"TEntClas:a", "TMemoryStream", "TTestEnt:b", "TEntClas:c"}},
      {"TMemoryStream", true, {}, {"TEntClas:a", "TMemoryStream", "TTestEnt:b", "TEntClas:c"}},
      {"TNone", true, {}, {"TEntClas:a", "TMemoryStream", "TTestEnt:b", "TEntClas:c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.className << " " << c.deleteSelf);
    TEntClas e;
    e.vAddRefObj(Named("a"));
    e.vAddRefObj(SmallStream());
    auto b = Named("b", std::make_unique<TTestEnt>());
    b->vAddRefObj(Named("b.1"));
    e.vAddRefObj(std::move(b));
    e.vAddRefObj(Named("c"));
    // Addresses of the originals, used below to tell moved items from copies.
    const auto before = Pointers(e.ObjRef());

    RefList out;
    out.push_back(Named("already"));
    // Items are matched by exact class name, case-insensitively, and an empty name matches every
    // entity. The stream is never handed out, even when named. With deleteSelf the matching
    // originals move out of ObjRef; without it deep copies are appended and ObjRef is untouched.
    // The new items go after "already", which stays in front.
    e.vCopyRefListToList(out, c.className, c.deleteSelf);

    Names expectedOut = {"TEntClas:already"};
    expectedOut.insert(expectedOut.end(), c.moved.begin(), c.moved.end());
    EXPECT_EQ(Describe(out), expectedOut);
    EXPECT_EQ(Describe(e.ObjRef()), c.left);
    for (size_t i = 1; i < out.size(); ++i) {
      // Items past "already" are the original objects exactly when deleteSelf was set.
      const bool isOriginal = std::find(before.begin(), before.end(), out[i].get()) != before.end();
      EXPECT_EQ(isOriginal, c.deleteSelf);
      // All cases hand out only entities, so the cast result is used without a check.
      const auto* moved = dynamic_cast<TEntClas*>(out[i].get());
      if (moved->sGetProp("name") == "b") {
        EXPECT_EQ(moved->iGetRefCount(), 1);  // copies are deep
      }
    }
  }
}

// root -> [a -> [a1, a2 -> [a21]], b]
std::unique_ptr<TEntClas> Tree() {
  auto root = Named("root");
  auto a = Named("a");
  a->vAddRefObj(Named("a1"));
  // a2 is a TTestEnt, to show that the walk keeps subclasses as they are.
  auto a2 = Named("a2", std::make_unique<TTestEnt>());
  a2->vAddRefObj(Named("a21"));
  a->vAddRefObj(std::move(a2));
  root->vAddRefObj(std::move(a));
  root->vAddRefObj(Named("b"));
  return root;
}

TEST(EntityCopyRefs, RecursivePutHandsOutTheTreeInPreOrder) {
  auto root = Tree();
  // The seeded null stays at the front because the walk only appends.
  std::vector<TEntClas*> borrowed{nullptr};  // appended after what is there
  // Hands out borrowed pointers in pre-order: each entity comes before its own references, giving
  // a, a1, a2, a21, b. The root itself is not included, and ownership stays in the tree.
  root->vRecursivePutObjRefList(borrowed);
  EXPECT_EQ(Describe(borrowed), (Names{"<null>", "TEntClas:a", "TEntClas:a1", "TTestEnt:a2",
                                       "TEntClas:a21", "TEntClas:b"}));
  TEntClas* a = root->poGetRefObj(0);
  EXPECT_EQ(borrowed[1], a);
  EXPECT_EQ(borrowed[3], a->poGetRefObj(1));
  EXPECT_EQ(borrowed[4], a->poGetRefObj(1)->poGetRefObj(0));
  EXPECT_EQ(root->poGetRefObj(0)->iGetRefCount(), 2);  // the tree is unchanged
}

TEST(EntityCopyRefs, RecursivePutWithCopyGivesFlatCopies) {
  auto root = Tree();
  RefList copies;
  // The owning overload yields copies in the same pre-order, each without references of its own
  // and each carrying SessionID like any poCopyObj copy.
  root->vRecursivePutObjRefList(copies);
  EXPECT_EQ(Describe(copies),
            (Names{"TEntClas:a", "TEntClas:a1", "TTestEnt:a2", "TEntClas:a21", "TEntClas:b"}));
  std::vector<TEntClas*> originals;
  // Run again with borrowed pointers, this gives the originals in the same order, aligned by index
  // with copies.
  root->vRecursivePutObjRefList(originals);
  for (size_t i = 0; i < copies.size(); ++i) {
    SCOPED_TRACE(i);
    auto* copy = dynamic_cast<TEntClas*>(copies[i].get());
    EXPECT_NE(copy, originals[i]);
    EXPECT_EQ(copy->iGetRefCount(), 0);
    EXPECT_TRUE(copy->ExistsProp("SessionID"));
  }
}

TEST(EntityCopyRefs, RecursivePutNeedsEntitiesThroughout) {
  auto root = Tree();
  // A stream deep inside a2 makes both overloads throw InvalidCastError, since every node visited
  // must be an entity.
  root->poGetRefObj(0)->poGetRefObj(1)->vAddRefObj(SmallStream());
  std::vector<TEntClas*> borrowed;
  EXPECT_THROW(root->vRecursivePutObjRefList(borrowed), InvalidCastError);
  RefList copies;
  EXPECT_THROW(root->vRecursivePutObjRefList(copies), InvalidCastError);
}

// ---- deleting and detaching ----

// ObjRef: TEntClas e1, TTestEnt t, TCFDataSet, TMemoryStream, TEntClas e2, TProbe p.
struct MixedEnt {
  std::vector<std::string> destroyed;
  // Only p and xp report destruction. Extra holds x and xp so tests can see whether a call reaches
  // the second list.
  TTwoListEnt e;
  MixedEnt() {
    e.vAddRefObj(Named("e1"));
    e.vAddRefObj(Named("t", std::make_unique<TTestEnt>()));
    e.vAddRefObj(SmallDataSet("ds"));
    e.vAddRefObj(SmallStream());
    e.vAddRefObj(Named("e2"));
    e.vAddRefObj(std::make_unique<TProbe>("p", &destroyed));
    e.Extra().push_back(Named("x"));
    e.Extra().push_back(std::make_unique<TProbe>("xp", &destroyed));
  }
};

// ObjRef in insertion order, expected whenever a call removes nothing from it.
const Names kAllMixed = {"TEntClas:e1",   "TTestEnt:t",  "TCFDataSet:ds",
                         "TMemoryStream", "TEntClas:e2", "TProbe:p"};

TEST(EntityDeleteRefs, DeleteAllRefByClass) {
  struct Case {
    const char* className;
    Names left;
    Names extraLeft;
    Names destroyed;
  };
  const Case cases[] = {
      {"", {}, {}, {"p", "xp"}},
      {"TEntClas",
       {"TTestEnt:t", "TCFDataSet:ds", "TMemoryStream", "TProbe:p"},
       {"TEntClas:x", "TProbe:xp"},
       {}},
      {"tentclas",
       {"TTestEnt:t", "TCFDataSet:ds", "TMemoryStream", "TProbe:p"},
       {"TEntClas:x", "TProbe:xp"},
       {}},
      {"TPROBE",
       {"TEntClas:e1", "TTestEnt:t", "TCFDataSet:ds", "TMemoryStream", "TEntClas:e2"},
       {"TEntClas:x", "TProbe:xp"},
       {"p"}},
      {"TNone", kAllMixed, {"TEntClas:x", "TProbe:xp"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.className);
    MixedEnt m;
    // An empty name destroys everything in both lists, so p and xp both report. A class name
    // matches the exact class, case-insensitively, and only in ObjRef: "TEntClas" removes e1 and
    // e2 but keeps the TTestEnt t, and Extra keeps x.
    m.e.vDeleteAllRef(c.className);
    EXPECT_EQ(Describe(m.e.ObjRef()), c.left);
    EXPECT_EQ(Describe(m.e.Extra()), c.extraLeft);
    EXPECT_EQ(m.destroyed, c.destroyed);
  }
}

TEST(EntityDeleteRefs, DeleteAllRefRKeepsOnlyNamedClasses) {
  struct Case {
    const char* keep;
    const char* sep;
    Names left;
  };
  const Case cases[] = {
      {"TEntClas", "|", {"TEntClas:e1", "TEntClas:e2"}},
      {"", "|", {}},
      {"TEntClas||TCFDataSet", "|", {"TEntClas:e1", "TEntClas:e2"}},
      {"TEntClas|TCFDataSet", "|", {"TEntClas:e1", "TCFDataSet:ds", "TEntClas:e2"}},
      {"TCFDataSet|TEntClas|", "|", {"TEntClas:e1", "TCFDataSet:ds", "TEntClas:e2"}},
      {"|TEntClas", "|", {}},
      {"tentclas|TMEMORYSTREAM", "|", {"TEntClas:e1", "TMemoryStream", "TEntClas:e2"}},
      {"TEntClas,TCFDataSet", ",", {}},  // the separator is always "|"
      {"TEntClas|TCFDataSet", ",", {"TEntClas:e1", "TCFDataSet:ds", "TEntClas:e2"}},
      {"TEntClas |TTestEnt", "|", {"TTestEnt:t"}},
      {"TTestEnt|TProbe|TMemoryStream|TCFDataSet|TEntClas", "|", kAllMixed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keep << " sep " << c.sep);
    MixedEnt m;
    // Keeps only items whose exact class is listed, case-insensitively, and destroys the rest. The
    // list is always split on "|". Splitting stops at the first empty entry:
    // "TEntClas||TCFDataSet" keeps only TEntClas, and "|TEntClas" keeps nothing, while a trailing
    // "|" does no harm. Entries are not trimmed, so "TEntClas " matches nothing.
    m.e.vDeleteAllRefR(c.keep, c.sep);
    EXPECT_EQ(Describe(m.e.ObjRef()), c.left);
    const bool probeKept = std::find(c.left.begin(), c.left.end(), "TProbe:p") != c.left.end();
    EXPECT_EQ(m.destroyed, probeKept ? Names{} : Names{"p"});
    EXPECT_EQ(m.e.Extra().size(), 2u);  // only ObjRef is walked
  }
}

// A class name with a non-ASCII letter: vDeleteAllRefR compares under the locale, the other
// searches by class name compare ASCII letters only.
class TUmlautEnt : public TEntClas {
 public:
  std::string ClassName() const override { return "T\xC3\x84ntEnt"; }
};

TEST(EntityDeleteRefs, ClassNamesCompareUnderLocaleOnlyInDeleteAllRefR) {
  const std::string lower = "t\xC3\xA4ntent";  // tänt…
  {
    TEntClas e;
    e.vAddRefObj(std::make_unique<TUmlautEnt>());
    e.vAddRefObj(Named("plain"));
    // Under the locale the lower-case form matches the entity's class name, so that entity is kept
    // while the plain TEntClas is destroyed.
    e.vDeleteAllRefR(lower);
    EXPECT_EQ(Describe(e.ObjRef()), Names{"T\xC3\x84ntEnt:"});
  }
  {
    TEntClas e;
    e.vAddRefObj(std::make_unique<TUmlautEnt>());
    // These calls fold ASCII letters only, so the lower-case form misses the entity and nothing is
    // removed or detached.
    e.vDeleteAllRef(lower);
    EXPECT_EQ(e.iGetRefCount(), 1);
    EXPECT_EQ(e.GetFirstRef(lower), nullptr);
    // Upper-casing only the ASCII letters, with the non-ASCII bytes unchanged, is enough to match.
    EXPECT_NE(e.GetFirstRef("T\xC3\x84NTENT"), nullptr);
    EXPECT_EQ(e.vClearAllRef(lower).size(), 0u);
  }
}

TEST(EntityDeleteRefs, ClearAllRefDetachesWithoutDestroying) {
  struct Case {
    const char* className;
    Names detached;
    Names left;
    Names extraLeft;
  };
  const Case cases[] = {
      {"",
       {"TEntClas:e1", "TTestEnt:t", "TCFDataSet:ds", "TMemoryStream", "TEntClas:e2", "TProbe:p",
        "TEntClas:x", "TProbe:xp"},
       {},
       {}},
      {"tentclas",
       {"TEntClas:e1", "TEntClas:e2", "TEntClas:x"},
       {"TTestEnt:t", "TCFDataSet:ds", "TMemoryStream", "TProbe:p"},
       {"TProbe:xp"}},
      {"TProbe",
       {"TProbe:p", "TProbe:xp"},
       {"TEntClas:e1", "TTestEnt:t", "TCFDataSet:ds", "TMemoryStream", "TEntClas:e2"},
       {"TEntClas:x"}},
      {"TNone", {}, kAllMixed, {"TEntClas:x", "TProbe:xp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.className);
    MixedEnt m;
    std::vector<const TObject*> before = Pointers(m.e.ObjRef());
    const auto extraBefore = Pointers(m.e.Extra());
    before.insert(before.end(), extraBefore.begin(), extraBefore.end());

    // Detached items are handed to the caller and not destroyed. An empty name takes every item
    // from ObjRef and then Extra, in order. Unlike vDeleteAllRef, a class name also reaches Extra:
    // "tentclas" takes e1, e2 and x but leaves the TTestEnt t.
    RefList detached = m.e.vClearAllRef(c.className);
    EXPECT_EQ(Describe(detached), c.detached);
    EXPECT_EQ(Describe(m.e.ObjRef()), c.left);
    EXPECT_EQ(Describe(m.e.Extra()), c.extraLeft);
    EXPECT_TRUE(m.destroyed.empty());
    for (const auto& item : detached) {
      // Every detached item is one of the original objects, not a copy.
      EXPECT_NE(std::find(before.begin(), before.end(), item.get()), before.end());
    }
  }
}

// ---- searching by class name ----

TEST(EntitySearchRefs, FirstAndNext) {
  TEntClas e;
  e.vAddRefObj(Named("t0", std::make_unique<TTestEnt>()));
  e.vAddRefObj(Named("e1"));
  e.vAddRefObj(SmallStream());
  e.vAddRefObj(Named("t3", std::make_unique<TTestEnt>()));
  e.vAddRefObj(Named("e4"));

  // GetFirstRef matches the exact class case-insensitively, so the TTestEnt t0 is passed over for
  // e1, and a cursor is set that GetNext continues from.
  EXPECT_EQ(Describe(e.GetFirstRef("tentclas")), "TEntClas:e1");
  EXPECT_EQ(Describe(e.GetNext()), "TEntClas:e4");
  // Once past the last match GetNext keeps returning null.
  EXPECT_EQ(e.GetNext(), nullptr);  // after the last match
  EXPECT_EQ(e.GetNext(), nullptr);

  EXPECT_EQ(Describe(e.GetFirstRef("TTESTENT")), "TTestEnt:t0");
  EXPECT_EQ(Describe(e.GetNext()), "TTestEnt:t3");
  EXPECT_EQ(e.GetNext(), nullptr);

  EXPECT_EQ(e.GetFirstRef("TNone"), nullptr);
  EXPECT_EQ(e.GetNext(), nullptr);
  // An empty class name matches nothing here, unlike the delete and detach calls.
  EXPECT_EQ(e.GetFirstRef(""), nullptr);
  EXPECT_EQ(e.GetNext(), nullptr);

  // A match that is not an entity throws instead of being returned.
  EXPECT_THROW(e.GetFirstRef("TMemoryStream"), InvalidCastError);
  // The returned pointer is borrowed: the reference stays in ObjRef and the count stays 5.
  EXPECT_EQ(e.GetFirstRef("TEntClas"), e.ObjRef()[1].get());  // handed out, still owned
  EXPECT_EQ(e.iGetRefCount(), 5);
}

TEST(EntitySearchRefs, FailedFirstKeepsThePosition) {
  TEntClas e;
  for (const char* n : {"e0", "e1", "e2", "e3"}) e.vAddRefObj(Named(n));
  ASSERT_NE(e.GetFirstRef("TEntClas"), nullptr);
  ASSERT_NE(e.GetNext(), nullptr);
  ASSERT_EQ(Describe(e.GetNext()), "TEntClas:e2");  // position 2
  // The failed search changes the class searched for to TTestEnt but keeps the cursor at index 2.
  EXPECT_EQ(e.GetFirstRef("TTestEnt"), nullptr);
  // Subclass entities before and after the kept position: GetNext goes on after position 2.
  e.ObjRef().insert(e.ObjRef().begin() + 1, Named("t-before", std::make_unique<TTestEnt>()));
  e.vAddRefObj(Named("t-after", std::make_unique<TTestEnt>()));
  // ObjRef: e0, t-before, e1, e2, e3, t-after
  EXPECT_EQ(Describe(e.GetNext()), "TTestEnt:t-after");
}

// An entity whose class name is that of a non-entity reference.
class TProbeNamedEnt : public TEntClas {
 public:
  std::string ClassName() const override { return "TProbe"; }
};

TEST(EntitySearchRefs, NextThrowsOnANonEntityMatch) {
  std::vector<std::string> destroyed;
  TEntClas e;
  e.vAddRefObj(std::make_unique<TProbeNamedEnt>());
  e.vAddRefObj(std::make_unique<TProbe>("p", &destroyed));
  // The entity subclass named "TProbe" matches first and is returned as an entity.
  EXPECT_EQ(e.GetFirstRef("tprobe"), e.ObjRef()[0].get());
  // The next match is a real TProbe, which is not an entity, so GetNext throws and nothing is
  // removed.
  EXPECT_THROW(e.GetNext(), InvalidCastError);
  EXPECT_EQ(e.iGetRefCount(), 2);
}

// ---- making entities by class name ----

TEST(EntityRegistry, CreateEntClasByName) {
  // The test classes must already be in the registry before any lookup runs.
  ASSERT_TRUE(wd::test::kTestEntitiesRegistered);
  struct Case {
    const char* name;
    const char* session;
    const char* className;  // null: "类<name>没有注册"
  };
  const Case cases[] = {
      {"TEntClas", "", "TEntClas"},
      {"tentclas", "s-1", "TEntClas"},
      {"TTestEnt", "", "TTestEnt"},
      {"TTWOLISTENT", "sid", "TTwoListEnt"},
      {"TCFDataSet", "", nullptr},
      {"TNoSuchEnt", "s", nullptr},
      {"", "", nullptr},
      {"X", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.className == nullptr) {
      try {
        // A non-entity class, an unknown name, an empty name and a single letter all fail with
        // Error.
        CreateEntClasByName(c.name, c.session);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        // The error text is a fixed pattern built around the name exactly as passed.
        EXPECT_EQ(std::string(e.what()), "类" + std::string(c.name) + "没有注册");
      }
      continue;
    }
    auto e = CreateEntClasByName(c.name, c.session);
    ASSERT_NE(e, nullptr);
    // Lookup ignores case, and the result reports its class's own spelling.
    EXPECT_EQ(e->ClassName(), c.className);
    // An empty session adds no property; otherwise the new entity holds exactly one property,
    // SessionID, with the session as text.
    if (*c.session == '\0') {
      EXPECT_EQ(e->iGetPropCount(), 0);
    } else {
      ASSERT_EQ(e->iGetPropCount(), 1);
      EXPECT_EQ(e->vGetPropObj(0)->PropName(), "SessionID");
      EXPECT_TRUE(SameVariant(e->vGetPropObj(0)->PropValue(), Variant::UString(c.session)));
    }
  }
}

TEST(EntityRegistry, RegistryMakesSubclassesAsThemselves) {
  auto two = CreateEntClasByName("TTwoListEnt", "");
  auto* typed = dynamic_cast<TTwoListEnt*>(two.get());
  ASSERT_NE(typed, nullptr);
  // RefLists gives name-and-list pairs in order, ObjRef first, and each pointer refers to this
  // instance's own list.
  const auto lists = typed->RefLists();
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].name, "ObjRef");
  EXPECT_EQ(lists[1].name, "Extra");
  EXPECT_EQ(lists[1].list, &typed->Extra());
}

TEST(EntityRegistry, RefObjsDataSetIsMadeOnce) {
  TEntClas e;
  // Made on first call and kept, so each call returns the same dataset. It starts with controls
  // disabled, inactive and without data.
  TCFDataSet& ds = e.RefObjsDataSet();
  EXPECT_EQ(&ds, &e.RefObjsDataSet());
  EXPECT_TRUE(ds.ControlsDisabled());
  EXPECT_FALSE(ds.Active());
  EXPECT_FALSE(ds.HasData());
}

}  // namespace
