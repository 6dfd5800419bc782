// A small XML document object: elements with text or child elements, written out as text.
// Nothing in the client reads XML back, so there is no parser.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wd::base {

// True for a name an XML 1.0 parser accepts as an element name.
bool IsXmlName(std::string_view name);

// Whether AppendXmlEscaped also replaces the double quote and the apostrophe.
enum class XmlQuotes { kKeep, kEscape };

// Appends `text` with "&", "<" and ">" replaced by their entities, and with kEscape also
// '"' and "'" ("&quot;", "&apos;"). Every other byte is copied.
void AppendXmlEscaped(std::string& out, std::string_view text, XmlQuotes quotes);

class XmlNode {
 public:
  // Throws WriteError when `name` is not an XML name.
  explicit XmlNode(std::string name);

  const std::string& Name() const { return name_; }
  XmlNode& AddChild(std::string name);
  void SetText(std::string text) { text_ = std::move(text); }
  const std::string& Text() const { return text_; }
  const std::vector<std::unique_ptr<XmlNode>>& Children() const { return children_; }

  // Appends the element; text is escaped (&, <, >).
  void WriteTo(std::string& out) const;

 private:
  std::string name_;
  std::string text_;
  std::vector<std::unique_ptr<XmlNode>> children_;
};

class XmlDocument {
 public:
  XmlDocument(std::string version, std::string encoding);

  XmlNode& SetDocumentElement(std::string name);
  XmlNode* DocumentElement() { return root_.get(); }

  // The declaration and the document element, each line ending in CR LF.
  std::string SaveToXml() const;
  // Writes SaveToXml() to `path` (atomically); the folder must exist. Throws FileError.
  void SaveToFile(const std::string& path) const;

 private:
  std::string version_;
  std::string encoding_;
  std::unique_ptr<XmlNode> root_;
};

}  // namespace wd::base
