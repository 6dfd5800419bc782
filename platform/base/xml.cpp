/*
 * Builds XML text from a tree of nodes. Each node's name is checked against the XML name grammar
 * when the node is made, so writing does not check it again. Text is escaped as it is appended,
 * and XmlDocument puts the declaration ahead of the tree and passes the whole string to an atomic
 * file write. Children are held through unique_ptr, so a reference returned by AddChild stays
 * valid while more children are added.
 */
#include "xml.h"

#include <glib.h>

#include "errors.h"
#include "file.h"

namespace wd::base {
namespace {

// XML 1.0 (fifth edition) NameStartChar and NameChar.
bool IsNameStart(gunichar c) {
  return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(gunichar c) {
  return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

// Works byte by byte, which suits UTF-8 because multi-byte sequences never contain these ASCII
// bytes; for example a"b stays a"b with kKeep and becomes a&quot;b with kEscape.
void AppendXmlEscaped(std::string& out, std::string_view text, XmlQuotes quotes) {
  const bool escapeQuotes = quotes == XmlQuotes::kEscape;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += escapeQuotes ? "&quot;" : "\"";
        break;
      case '\'':
        out += escapeQuotes ? "&apos;" : "'";
        break;
      default:
        out += c;
    }
  }
}

bool IsXmlName(std::string_view name) {
  if (name.empty()) return false;
  const char* p = name.data();
  const char* end = name.data() + name.size();
  bool first = true;
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    // -1 marks an invalid sequence and -2 one cut off by the end of the span; either makes the
    // name invalid.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
    // Only the first character must be a NameStart, so "a1" passes while "1a" and "-a" fail.
    if (!(first ? IsNameStart(c) : IsNameChar(c))) return false;
    first = false;
    p = g_utf8_next_char(p);
  }
  return true;
}

XmlNode::XmlNode(std::string name) : name_(std::move(name)) {
  if (!IsXmlName(name_)) throw WriteError("\"" + name_ + "\" is not a valid XML element name");
}

XmlNode& XmlNode::AddChild(std::string name) {
  return *children_.emplace_back(std::make_unique<XmlNode>(std::move(name)));
}

void XmlNode::WriteTo(std::string& out) const {
  out += '<';
  out += name_;
  // With no text and no children the element is written self-closed, e.g. <item/>.
  if (text_.empty() && children_.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  AppendXmlEscaped(out, text_, XmlQuotes::kKeep);
  for (const auto& child : children_) child->WriteTo(out);
  out += "</";
  out += name_;
  out += '>';
}

XmlDocument::XmlDocument(std::string version, std::string encoding)
    : version_(std::move(version)), encoding_(std::move(encoding)) {}

XmlNode& XmlDocument::SetDocumentElement(std::string name) {
  // Replaces any earlier document element, and references into the old tree dangle.
  root_ = std::make_unique<XmlNode>(std::move(name));
  return *root_;
}

std::string XmlDocument::SaveToXml() const {
  std::string out = "<?xml version=\"" + version_ + "\" encoding=\"" + encoding_ + "\"?>\r\n";
  if (root_) {
    root_->WriteTo(out);
    out += "\r\n";
  }
  return out;
}

void XmlDocument::SaveToFile(const std::string& path) const { WriteFileAtomic(path, SaveToXml()); }

}  // namespace wd::base
