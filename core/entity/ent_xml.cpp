// The entity's XML text forms. Nothing reads them back; they exist for diagnostics and
// for exchanges that want XML.
#include <cstdio>

#include "core/entity/ent_clas.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/base/text.h"
#include "platform/base/xml.h"

namespace wd::core {
namespace {

// Our text is UTF-8, so the declaration says so.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Returns the same reference it was given, so a name can be checked and used in one expression;
// any name that IsXmlName rejects stops the write with WriteError.
const std::string& CheckedXmlName(const std::string& name) {
  if (!base::IsXmlName(name))
    throw base::WriteError("\"" + name + "\" is not a valid XML element name");
  return name;
}

void CheckDepth(int depth) {
  if (depth > kMaxEntityDepth) {
    throw base::WriteError("Entities nest deeper than " + std::to_string(kMaxEntityDepth) +
                           " levels");
  }
}

// The value text of the direct form: some codes are written empty on purpose.
std::string XmlValueText(const Variant& v) {
  // Codes listed here use ToText. Every other code, for example varSmallint, varInt64, varBoolean
  // and varNull, gives an empty element in the direct form, while FillNode writes ToText for every
  // code.
  switch (v.VType()) {
    case varInteger:
    case varByte:
    case varDouble:
    case varCurrency:
    case varDate:
    case varOleStr:
    case varString:
    case varUString:
      return v.ToText();
    default:
      return "";
  }
}

// Builds the DOM form. Each property becomes one child with its ToText, hex-encoded when doEncode
// is set. Each reference list becomes one child named in lower case, holding a child per entity
// item. A null list still gets its empty element.
void FillNode(base::XmlNode& node, const TEntClas& obj, bool doEncode, int depth) {
  CheckDepth(depth);
  for (int i = 0; i < obj.iGetPropCount(); ++i) {
    const TObjProp& prop = *obj.vGetPropObj(i);
    const std::string text = prop.PropValue().ToText();
    node.AddChild(prop.PropName()).SetText(doEncode ? TEntClas::GetHexString(text) : text);
  }
  for (const auto& named : const_cast<TEntClas&>(obj).RefLists()) {
    base::XmlNode& listNode = node.AddChild(base::AsciiLower(named.name));
    if (named.list == nullptr) continue;
    for (const auto& item : *named.list) {
      if (const auto* entity = dynamic_cast<const TEntClas*>(item.get())) {
        FillNode(listNode.AddChild(entity->GetNodeNameFromClassName()), *entity, doEncode,
                 depth + 1);
      }
    }
  }
}

base::XmlDocument BuildDocument(const TEntClas& obj, bool doEncode) {
  base::XmlDocument doc("1.0", "UTF-8");
  FillNode(doc.SetDocumentElement(obj.GetNodeNameFromClassName()), obj, doEncode, 0);
  return doc;
}

}  // namespace

std::string EscapeXmlText(std::string_view AText) {
  std::string out;
  out.reserve(AText.size());
  base::AppendXmlEscaped(out, AText, base::XmlQuotes::kEscape);
  return out;
}

// Drops the first character of the class name, so "TEntClas" gives "EntClas"; an empty name stays
// empty.
std::string TEntClas::GetNodeNameFromClassName() const {
  const std::string name = ClassName();
  return name.empty() ? name : name.substr(1);
}

// Each UTF-16 unit becomes uppercase hex with at least two digits: "A" gives "41", while U+4E2D
// gives "4E2D". So "A" followed by that unit gives "414E2D", and buf holds at most four digits and
// the terminator.
std::string TEntClas::GetHexString(std::string_view source) {
  std::string out;
  for (const char16_t unit : base::Utf8ToUtf16(source)) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(unit));
    out += buf;
  }
  return out;
}

// Appends the direct form to out. Every element name is checked by CheckedXmlName and every value
// is escaped; with includeRN set, each opening and closing tag is followed by CR LF. A throw
// leaves out partly written, which vSaveToString and vSaveToXml contain by building into a local
// string.
void TEntClas::WriteXmlElement(std::string& out, bool includeRN, int depth) const {
  CheckDepth(depth);
  const std::string_view rn = includeRN ? "\r\n" : "";
  const std::string element = CheckedXmlName(GetNodeNameFromClassName());
  out += '<' + element + '>';
  out += rn;
  {
    const std::lock_guard lock(m_propLock);
    for (const auto& entry : m_arrObjProp) {
      const std::string name = CheckedXmlName(entry.prop->PropName());
      out += '<' + name + '>' + EscapeXmlText(XmlValueText(entry.prop->PropValue())) + "</" + name +
             '>';
      out += rn;
    }
  }
  // Lists come from AllRefLists here, while the binary writer and FillNode use RefLists; list
  // element names keep their case.
  for (const auto& named : AllRefLists()) {
    const std::string listName = CheckedXmlName(std::string(named.name));
    out += '<' + listName + '>';
    out += rn;
    if (named.list != nullptr) {
      for (const auto& item : *named.list) {
        if (const auto* entity = dynamic_cast<const TEntClas*>(item.get())) {
          entity->WriteXmlElement(out, includeRN, depth + 1);
        }
      }
    }
    out += "</" + listName + '>';
    out += rn;
  }
  out += "</" + element + '>';
  out += rn;
}

std::string TEntClas::vSaveToString(bool AIncludeRN) const {
  std::string out(kDeclaration);
  WriteXmlElement(out, AIncludeRN, 0);
  return out;
}

// The text is fully built before WriteFileAtomic, so a failed name check leaves the file
// untouched; a final CR LF follows the closing tag.
void TEntClas::vSaveToXml(const std::string& AFile) const {
  base::EnsureDirectory(base::ParentDirectory(AFile));
  std::string text(kDeclaration);
  WriteXmlElement(text, true, 0);
  text += "\r\n";
  base::WriteFileAtomic(AFile, text);
}

// Fills an existing node at depth 0, so the depth limit counts from the given entity.
void TEntClas::doObjRefToXML(base::XmlNode& aNode, const TEntClas& obj, bool doEncode) {
  FillNode(aNode, obj, doEncode, 0);
}

void TEntClas::vSaveToXml2(const std::string& AFile, bool doEncode) const {
  BuildDocument(*this, doEncode).SaveToFile(AFile);
}

std::string TEntClas::vSaveToString2(bool /*AIncludeRN*/, bool doEncode) const {
  return BuildDocument(*this, doEncode).SaveToXml();
}

}  // namespace wd::core
