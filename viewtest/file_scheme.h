// The "local" scheme: local://<letter>/<path> is the file or folder /<path> of this machine.
// A file is served with the MIME type the desktop's associations give its extension; a folder
// gives a listing page made from the program's template and one script line per entry.
//
// Threads: a TFileScheme serves one request on the engine's worker thread for it and shares
// nothing; the routines are pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/engine/resource_handler.h"

namespace wd::viewtest {

inline constexpr char kLocalScheme[] = "local";

// The attribute bits of a listing entry.
inline constexpr int kFileAttributeHidden = 2;  // the name starts with "."
inline constexpr int kFileAttributeDirectory = 16;

// The path a URL names: "local://c/home/x" gives "/home/x", "local://c/" gives "/". Empty
// when the URL lacks "scheme://host/", when the host is not one letter, or when an escape
// cannot be decoded. The result is decoded with PercentDecodeAnsi.
std::string UrlToLocalPath(std::string_view url);
// "+" gives a space, "%%" a "%", "%" and two hexadecimal digits that byte. Empty when a "%"
// is followed by fewer than two characters or by two that are not both hexadecimal digits.
std::string PercentDecodeAnsi(std::string_view text);
// `text` made fit between the double quotes of a script string inside a <script> element:
// characters from U+0100 up, "<" and control characters as \uXXXX escapes, a double quote and
// a backslash with a backslash in front; it ends at a NUL.
std::string EscapeScriptString(std::string_view text);
// The text as markup text in valid UTF-8: "&", "<", ">" and quotes as entities, a NUL as
// U+FFFD.
std::string EscapeHtml(std::string_view text);

class TFileInfo {
 public:
  // `adate`: the last write time in seconds since 1970, UTC.
  TFileInfo(std::string aname, int64_t asize, int64_t adate, int aattr);

  std::string DisplaySize() const;
  // Local time as the locale writes a date and a time; the time is left out at midnight.
  std::string DisplayDate() const;
  // The listing's script line for this entry.
  std::string Display() const;

  std::string name;
  int64_t size;
  int64_t date;
  int attr;
};

// Folders before files, then names compared without regard to the case of ASCII letters.
int CompareFileEntries(const TFileInfo& a, const TFileInfo& b);

// The text "%d B", "%0.1f kB", ... "%0.1f PB" or "big" for a size in bytes ("." as the
// decimal separator).
std::string DisplaySizeText(int64_t size);

class TFileScheme : public engine::ResourceHandler {
 public:
  void ProcessRequest(const std::string& url) override;
  engine::ResourceResponse TakeResponse() override;

  // The listing page's template.
  static std::string ListingTemplate();

 private:
  bool AnswerFile();
  bool AnswerFolder();
  void AnswerNotFound();
  std::string MimeTypeOfPath() const;
  void AppendAnsiText(std::string_view text);
  void AppendUtf8Text(std::string_view text);

  std::string FPath;
  engine::ResourceResponse FDataStream;
  int FStatus = 404;
  std::string FStatusText;
  std::string FMimeType;
};

}  // namespace wd::viewtest
