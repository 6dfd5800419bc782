// The entity's XML text forms: the direct element text, the document form, their files, and
// the helpers they use (hex text, escaping, node names).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/entity/ent_clas.h"
#include "entity_test_classes.h"
#include "platform/base/errors.h"
#include "platform/base/stream.h"
#include "platform/base/xml.h"
#include "tests/support/file_data.h"

namespace {

namespace fs = std::filesystem;
using namespace wd::core;
using wd::test::NestedEntities;
using wd::test::ReadAll;
using wd::test::TTwoListEnt;

// The declaration every output starts with: the direct form puts its root element right after it,
// while the document form adds CR LF first.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Its node name ("1x") is no XML name.
class T1x : public TEntClas {
 public:
  // The node name is the class name without its first character, so "T1x" gives "1x", which starts
  // with a digit and cannot be an element name.
  std::string ClassName() const override { return "T1x"; }
};

// a = "a<b", n = 42, and ObjRef holding a TTwoListEnt (x = 1, Extra holding a plain entity)
// and a memory stream, which the XML forms pass over.
std::unique_ptr<TEntClas> Sample() {
  auto e = std::make_unique<TEntClas>();
  e->sSetProp("a", "a<b");
  e->iSetProp("n", 42);
  auto child = std::make_unique<TTwoListEnt>();
  child->sSetProp("x", "1");
  // With Extra filled, the output has a second reference list after ObjRef: an element named Extra
  // in the direct form and extra in the document form.
  child->Extra().push_back(std::make_unique<TEntClas>());
  e->vAddRefObj(std::move(child));
  // This is a non-entity reference, and neither XML form writes it, so the expected ObjRef
  // elements hold only the TTwoListEnt.
  e->vAddRefObj(std::make_unique<wd::base::TMemoryStream>());
  return e;
}

// ---- direct form ----

TEST(EntityXmlString, OneLineWithoutLineBreaks) {
  // Properties are written in the order they were set, then each reference list as an element
  // named after the list; an empty list still gets an open and a close tag.
  EXPECT_EQ(Sample()->vSaveToString(false),
            kDecl +
                "<EntClas><a>a&lt;b</a><n>42</n><ObjRef>"
                "<TwoListEnt><x>1</x><ObjRef></ObjRef><Extra><EntClas><ObjRef></ObjRef></EntClas></"
                "Extra></TwoListEnt>"
                "</ObjRef></EntClas>");
}

TEST(EntityXmlString, LineBreaksAfterTagsWhenAsked) {
  // CR LF follows each closing tag and each opening tag that has child elements, but an opening
  // tag followed by text stays on the same line, as in <a>a&lt;b</a>.
  EXPECT_EQ(Sample()->vSaveToString(true),
            kDecl +
                "<EntClas>\r\n<a>a&lt;b</a>\r\n<n>42</n>\r\n<ObjRef>\r\n"
                "<TwoListEnt>\r\n<x>1</x>\r\n<ObjRef>\r\n</ObjRef>\r\n<Extra>\r\n"
                "<EntClas>\r\n<ObjRef>\r\n</ObjRef>\r\n</EntClas>\r\n</Extra>\r\n</TwoListEnt>\r\n"
                "</ObjRef>\r\n</EntClas>\r\n");
}

struct TextCase {
  const char* label;
  Variant value;
  std::string direct;    // element text of the direct form (escaped)
  std::string document;  // element of the document form
};

// An empty direct string means the direct form writes no text for that code (empty, null,
// smallint, single, boolean, shortint, word, longword, int64, uint64). The document form writes
// text for every code except empty and null, which become <v/>. Currency 12345 is shown divided by
// 10000 as "1.2345", and the date fraction .5 gives 12:00:00.
std::vector<TextCase> TextCases() {
  return {
      {"empty", Variant(), "", "<v/>"},
      {"null", Variant::Null(), "", "<v/>"},
      {"smallint", Variant::Smallint(-7), "", "<v>-7</v>"},
      {"integer", Variant::Integer(42), "42", "<v>42</v>"},
      {"single", Variant::Single(1.5f), "", "<v>1.5</v>"},
      {"double", Variant::Double(2.5), "2.5", "<v>2.5</v>"},
      {"currency", Variant::Currency(12345), "1.2345", "<v>1.2345</v>"},
      {"date", Variant::Date(45000.5), "2023-03-15 12:00:00", "<v>2023-03-15 12:00:00</v>"},
      {"olestr", Variant::OleStr(u"w<"), "w&lt;", "<v>w&lt;</v>"},
      {"boolean", Variant::Boolean(true), "", "<v>True</v>"},
      {"shortint", Variant::ShortInt(-3), "", "<v>-3</v>"},
      {"byte", Variant::Byte(7), "7", "<v>7</v>"},
      {"word", Variant::Word(65535), "", "<v>65535</v>"},
      {"longword", Variant::LongWord(4000000000u), "", "<v>4000000000</v>"},
      {"int64", Variant::Int64(int64_t{1} << 40), "", "<v>1099511627776</v>"},
      {"uint64", Variant::UInt64(UINT64_MAX), "", "<v>18446744073709551615</v>"},
      {"ansi string", Variant::AnsiString("a&b"), "a&amp;b", "<v>a&amp;b</v>"},
      {"ustring", Variant::UString(u"中\"'"), "中&quot;&apos;", "<v>中\"'</v>"},
  };
}

TEST(EntityXmlString, ValueTextByCode) {
  for (const TextCase& c : TextCases()) {
    SCOPED_TRACE(c.label);
    TEntClas e;
    // Each value is the single property v of a fresh entity, so the two outputs differ from case
    // to case only in v's element.
    e.SetObjProp("v", c.value);
    EXPECT_EQ(e.vSaveToString(false),
              kDecl + "<EntClas><v>" + c.direct + "</v><ObjRef></ObjRef></EntClas>");
    // The document form lowercases the list name, writes an empty list as <objref/>, and does not
    // escape quotes or apostrophes in element text, as the ustring case shows.
    EXPECT_EQ(e.vSaveToString2(false, false),
              kDecl + "\r\n<EntClas>" + c.document + "<objref/></EntClas>\r\n");
  }
}

TEST(EntityXmlString, EscapesTheFiveCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
      {"plain 中文 \t\r\n", "plain 中文 \t\r\n"},
      {"&amp;", "&amp;amp;"},
      {"", ""},
  };
  // Only the five markup characters are replaced. Tabs, line breaks and non-ASCII bytes pass
  // through, and an existing entity is escaped again, so "&amp;" becomes "&amp;amp;".
  for (const auto& [in, out] : cases) EXPECT_EQ(EscapeXmlText(in), out) << in;
}

TEST(EntityXmlString, HexStringOfUtf16Units) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A1", "4131"},
      {"中", "4E2D"},
      {"\t", "09"},
      {"é", "E9"},
      {"\xC4\x80", "100"},               // U+0100: three digits, not padded to four
      {"\xF0\x9F\x98\x80", "D83DDE00"},  // one code point, two units
      {"", ""},
  };
  // The UTF-8 input is turned into UTF-16 units, and each unit is written in upper-case hex with
  // at least two digits: "A1" gives 41 and 31, "\t" gives "09", and U+0100 gives "100".
  for (const auto& [in, out] : cases) EXPECT_EQ(TEntClas::GetHexString(in), out) << in;
}

TEST(EntityXmlString, NodeNameDropsTheFirstLetter) {
  // The first character is dropped whatever it is, so these T-prefixed classes lose their T.
  EXPECT_EQ(TEntClas().GetNodeNameFromClassName(), "EntClas");
  EXPECT_EQ(TTwoListEnt().GetNodeNameFromClassName(), "TwoListEnt");
}

// ---- document form ----

TEST(EntityXmlDocument, PlainAndEncodedText) {
  const auto e = Sample();
  EXPECT_EQ(
      e->vSaveToString2(false, false),
      kDecl +
          "\r\n<EntClas><a>a&lt;b</a><n>42</n><objref>"
          "<TwoListEnt><x>1</x><objref/><extra><EntClas><objref/></EntClas></extra></TwoListEnt>"
          "</objref></EntClas>\r\n");
  // With the second flag set, property text is written as GetHexString output: "a<b" becomes 61 3C
  // 62, and 42 is written as the text "42", which becomes "3432". Element names stay plain.
  EXPECT_EQ(
      e->vSaveToString2(false, true),
      kDecl +
          "\r\n<EntClas><a>613C62</a><n>3432</n><objref>"
          "<TwoListEnt><x>31</x><objref/><extra><EntClas><objref/></EntClas></extra></TwoListEnt>"
          "</objref></EntClas>\r\n");
  // The line-break flag has no effect here.
  EXPECT_EQ(e->vSaveToString2(true, true), e->vSaveToString2(false, true));
}

TEST(EntityXmlDocument, FillsAGivenNode) {
  const auto e = Sample();
  wd::base::XmlNode node("Root");
  // The content goes into the node given, with no EntClas element of its own.
  TEntClas::doObjRefToXML(node, *e, false);
  // There are three children: a, n and objref. The stream reference is left out here too.
  ASSERT_EQ(node.Children().size(), 3u);
  EXPECT_EQ(node.Children()[0]->Name(), "a");
  EXPECT_EQ(node.Children()[0]->Text(), "a<b");  // escaped only when written
  EXPECT_EQ(node.Children()[2]->Name(), "objref");
  ASSERT_EQ(node.Children()[2]->Children().size(), 1u);
  EXPECT_EQ(node.Children()[2]->Children()[0]->Name(), "TwoListEnt");
}

// ---- refusals ----

TEST(EntityXmlRefusals, PropertyNamesThatAreNoXmlNames) {
  // Each name breaks an XML name rule (a leading digit or hyphen, a space, or a markup character).
  // vAddProp accepts them, and both forms then throw WriteError when writing.
  for (const char* name : {"1abc", "a b", "a<b", "-x", "x/y"}) {
    SCOPED_TRACE(name);
    TEntClas e;
    e.vAddProp(std::make_unique<TObjProp>(name, Variant::Integer(1)));
    EXPECT_THROW(e.vSaveToString(false), wd::base::WriteError);
    EXPECT_THROW(e.vSaveToString2(false, false), wd::base::WriteError);
  }
  // Letters beyond ASCII are name characters.
  TEntClas e;
  e.sSetProp("名字", "v");
  EXPECT_EQ(e.vSaveToString(false), kDecl + "<EntClas><名字>v</名字><ObjRef></ObjRef></EntClas>");
}

TEST(EntityXmlRefusals, ClassWhoseNodeNameIsNoXmlName) {
  T1x e;
  EXPECT_THROW(e.vSaveToString(false), wd::base::WriteError);
  EXPECT_THROW(e.vSaveToString2(false, false), wd::base::WriteError);
}

// Nesting kMaxEntityDepth levels below the root is still written, and one more level makes both
// forms throw. The bound therefore counts the levels below the root.
TEST(EntityXmlRefusals, NestingBeyondTheBound) {
  EXPECT_NO_THROW(NestedEntities(kMaxEntityDepth)->vSaveToString(false));
  EXPECT_NO_THROW(NestedEntities(kMaxEntityDepth)->vSaveToString2(false, false));
  EXPECT_THROW(NestedEntities(kMaxEntityDepth + 1)->vSaveToString(false), wd::base::WriteError);
  EXPECT_THROW(NestedEntities(kMaxEntityDepth + 1)->vSaveToString2(false, false),
               wd::base::WriteError);
}

// ---- files ----

class EntityXmlFiles : public wd::test::TempDirTest {};

TEST_F(EntityXmlFiles, SaveToXmlWritesUtf8WithLineBreaksAndCreatesTheFolder) {
  TEntClas e;
  e.sSetProp("city", "北京");
  const fs::path file = dir_ / "x" / "y" / "e.xml";
  // The folders x and y do not exist yet; vSaveToXml creates them.
  e.vSaveToXml(file.string());
  // The file is the direct form with line breaks plus one extra CR LF at the end. The UTF-8 value
  // bytes are written as they are, neither escaped nor turned to hex.
  const std::string expected = kDecl +
                               "<EntClas>\r\n<city>\xE5\x8C\x97\xE4\xBA\xAC</"
                               "city>\r\n<ObjRef>\r\n</ObjRef>\r\n</EntClas>\r\n\r\n";
  EXPECT_EQ(ReadAll(file), expected);

  // An existing file is replaced.
  TEntClas other;
  other.vSaveToXml(file.string());
  EXPECT_EQ(ReadAll(file), kDecl + "<EntClas>\r\n<ObjRef>\r\n</ObjRef>\r\n</EntClas>\r\n\r\n");
}

TEST_F(EntityXmlFiles, SaveToXmlWithABadNameWritesNoFile) {
  TEntClas e;
  e.vAddProp(std::make_unique<TObjProp>("a b", Variant::Integer(1)));
  const fs::path file = dir_ / "bad.xml";
  EXPECT_THROW(e.vSaveToXml(file.string()), wd::base::WriteError);
  // Both writers throw on the bad name, and no file is left at the path, neither empty nor
  // partial.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_THROW(e.vSaveToXml2(file.string(), false), wd::base::WriteError);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(EntityXmlFiles, SaveToXml2WritesTheDocumentIntoAnExistingFolderOnly) {
  const auto e = Sample();
  const fs::path file = dir_ / "doc.xml";
  e->vSaveToXml2(file.string(), true);
  // The file holds exactly the encoded document string, with no extra CR LF at the end, unlike
  // vSaveToXml.
  EXPECT_EQ(ReadAll(file), e->vSaveToString2(false, true));

  // The document-form writer does not create folders: a missing parent gives FileError, and the
  // folder stays absent.
  EXPECT_THROW(e->vSaveToXml2((dir_ / "missing" / "doc.xml").string(), false), wd::base::FileError);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

}  // namespace
