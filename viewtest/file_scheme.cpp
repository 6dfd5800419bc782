/*
 * Serves the local scheme. ProcessRequest turns the URL into a path, then tries AnswerFile, then
 * AnswerFolder, and falls back to AnswerNotFound; each one fills FStatus, FStatusText, FMimeType
 * and FDataStream, which TakeResponse hands to the engine. A file goes out as an open file with
 * its length, and a folder as the listing template followed by a start script line and one addRow
 * line per entry, in CompareFileEntries order. The free routines decode URLs, escape text for
 * script strings and markup, and format sizes.
 */
#include "viewtest/file_scheme.h"

#include <dirent.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/text.h"
#include "platform/os/registry.h"

extern "C" GResource* viewtest_get_resource(void);

namespace wd::viewtest {

namespace {

// 32 is the distance from 'A' to 'a' in ASCII; bytes outside A to Z, including those of multibyte
// UTF-8, stay as they are.
char AsciiLowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The extension of the path's last name, with its dot; "" without one.
std::string ExtractFileExt(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder name, so "/a.b/c" gives "".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void AppendUnitEscape(std::string& out, char16_t unit) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(unit >> shift) & 0xF];
}

}  // namespace

std::string PercentDecodeAnsi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Example: "a+b%2Fc" gives "a b/c", and "%%41" gives "%41" because the %% test comes before
    // the hexadecimal one.
    if (c == '+') {
      out += ' ';
    } else if (c != '%') {
      out += c;
    } else if (i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (i + 2 >= text.size()) {
      return {};
    } else {
      const int high = g_ascii_xdigit_value(text[i + 1]);
      const int low = g_ascii_xdigit_value(text[i + 2]);
      if (high < 0 || low < 0) return {};
      out += static_cast<char>(high * 16 + low);
      i += 2;
    }
  }
  return out;
}

std::string UrlToLocalPath(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//") return {};
  const std::size_t hostStart = colon + 3;
  const std::size_t slash = url.find('/', hostStart);
  if (slash == std::string_view::npos) return {};
  const std::string_view host = url.substr(hostStart, slash - hostStart);
  // A drive letter names the root; no other host names anything here.
  if (host.size() != 1 || !IsAsciiLetter(host[0])) return {};
  return PercentDecodeAnsi(url.substr(slash));
}

std::string EscapeScriptString(std::string_view text) {
  std::string out;
  for (const char16_t unit : base::Utf8ToUtf16(text)) {
    if (unit == 0) break;
    // Escaping "<" keeps a "</script>" inside a name from ending the listing's script element.
    if (unit >= 256 || unit < 0x20 || unit == '<') {
      AppendUnitEscape(out, unit);
    } else if (unit == '"' || unit == '\\') {
      out += '\\';
      out += static_cast<char>(unit);
    } else if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else {
      // Units from U+0080 to U+00FF are written back as their two UTF-8 bytes.
      out += base::Utf16ToUtf8(std::u16string(1, unit));
    }
  }
  return out;
}

std::string EscapeHtml(std::string_view text) {
  std::string valid = base::ToValidUtf8(text);
  // Each NUL is replaced before escaping. The search resumes at the replacement's first byte,
  // which is not a NUL, so the loop ends.
  for (std::size_t at = valid.find('\0'); at != std::string::npos; at = valid.find('\0', at))
    valid.replace(at, 1, "\uFFFD");
  base::GCharPtr escaped(g_markup_escape_text(valid.c_str(), static_cast<gssize>(valid.size())));
  return escaped.get();
}

std::string DisplaySizeText(int64_t size) {
  static constexpr std::array<const char*, 5> kUnits = {"kB", "MB", "GB", "TB", "PB"};
  constexpr int64_t kK = 1024;
  // Example: 1023 gives "1023 B"; 1536 passes one step of the loop (limit 1048576, value 1.5) and
  // gives "1.5 kB".
  if (size < kK) return std::to_string(size) + " B";
  int64_t limit = kK;
  double value = static_cast<double>(size);
  for (const char* unit : kUnits) {
    limit *= kK;
    value /= static_cast<double>(kK);
    if (size < limit) {
      char buf[64];
      const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
      return std::string(buf, result.ptr) + " " + unit;
    }
  }
  // Reached only for sizes of 1024 to the sixth power bytes and above.
  return "big";
}

TFileInfo::TFileInfo(std::string aname, int64_t asize, int64_t adate, int aattr)
    : name(std::move(aname)), size(asize), date(adate), attr(aattr) {}

std::string TFileInfo::DisplaySize() const { return DisplaySizeText(size); }

std::string TFileInfo::DisplayDate() const {
  std::unique_ptr<GDateTime, decltype(&g_date_time_unref)> local(
      g_date_time_new_from_unix_local(date), &g_date_time_unref);
  // g_date_time_new_from_unix_local gives null for a time it cannot represent, and that entry then
  // shows no date.
  if (!local) return {};
  const bool midnight = g_date_time_get_hour(local.get()) == 0 &&
                        g_date_time_get_minute(local.get()) == 0 &&
                        g_date_time_get_second(local.get()) == 0;
  base::GCharPtr text(g_date_time_format(local.get(), midnight ? "%x" : "%x %X"));
  return text ? text.get() : std::string();
}

std::string TFileInfo::Display() const {
  const std::string escaped = EscapeScriptString(name);
  // The escaped name fills both of addRow's first two arguments. It is followed by 1 for a folder
  // or 0 for anything else, then the size text and the date text.
  return "<script>addRow(\"" + escaped + "\",\"" + escaped + "\"," +
         ((attr & kFileAttributeDirectory) != 0 ? "1" : "0") + ",\"" +
         EscapeScriptString(DisplaySize()) + "\",\"" + EscapeScriptString(DisplayDate()) +
         "\");</script>\r\n";
}

int CompareFileEntries(const TFileInfo& a, const TFileInfo& b) {
  const bool aDir = (a.attr & kFileAttributeDirectory) != 0;
  const bool bDir = (b.attr & kFileAttributeDirectory) != 0;
  // Folders come first whatever their names. Otherwise names are compared byte by byte with ASCII
  // letters lowered, and a name that is a prefix of the other comes first: "ab" before "abc".
  if (aDir != bDir) return aDir ? -1 : 1;
  const std::size_t n = std::min(a.name.size(), b.name.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The bytes are compared as unsigned, so bytes from 0x80 up sort after all ASCII.
    const auto ca = static_cast<unsigned char>(AsciiLowerChar(a.name[i]));
    const auto cb = static_cast<unsigned char>(AsciiLowerChar(b.name[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.name.size() == b.name.size()) return 0;
  return a.name.size() < b.name.size() ? -1 : 1;
}

std::string TFileScheme::ListingTemplate() {
  base::GBytesPtr bytes(g_resource_lookup_data(viewtest_get_resource(),
                                               "/viewtest/CEFFILESCHEMEDIR",
                                               G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  // If the resource holds no template, the page starts empty, and AnswerFolder still appends its
  // script lines.
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data, size);
}

void TFileScheme::ProcessRequest(const std::string& url) {
  // The fragment and then the query go before decoding: an escaped "?" or "#" is part of a name.
  std::string_view address = url;
  address = address.substr(0, address.find('#'));
  address = address.substr(0, address.find('?'));
  FPath = UrlToLocalPath(address);
  // No name holds a NUL: such a path names nothing (and must not reach a C call cut short).
  if (FPath.find('\0') != std::string::npos || (!AnswerFile() && !AnswerFolder())) AnswerNotFound();
}

engine::ResourceResponse TFileScheme::TakeResponse() {
  // Moves the stream out, so the body is handed over once.
  engine::ResourceResponse response = std::move(FDataStream);
  response.status = FStatus;
  response.statusText = FStatusText;
  response.mimeType = FMimeType;
  return response;
}

bool TFileScheme::AnswerFile() {
  // Plain files only: hidden ones (a name starting with ".") and anything that is not a
  // regular file are not served.
  const std::string name = BaseName(FPath);
  // An empty last name means the path ends in "/", and such a path is left to AnswerFolder.
  if (FPath.empty() || name.empty() || name[0] == '.' || !base::IsRegularFile(FPath)) return false;
  struct stat info {};
  try {
    FDataStream.file = base::OpenRegularFile(FPath, &info);
  } catch (const base::FileError&) {
    return false;
  }
  FDataStream.fileLength = info.st_size;
  FStatus = 200;
  FStatusText = "OK";
  FMimeType = MimeTypeOfPath();
  return true;
}

std::string TFileScheme::MimeTypeOfPath() const {
  const std::string ext = ExtractFileExt(FPath);
  std::string type;
  os::Registry registry(os::RegistryRoot::ClassesRoot);
  // The extension is looked up with its dot. Only when no key exists does ".pdf" (in any case) get
  // application/pdf, and an empty type becomes application/octet-stream.
  if (registry.OpenKey(ext, false)) {
    type = registry.ReadString("Content Type");
  } else if (base::AsciiLower(ext) == ".pdf") {
    type = "application/pdf";
  }
  return type.empty() ? "application/octet-stream" : type;
}

bool TFileScheme::AnswerFolder() {
  struct stat info {};
  if (FPath.empty() || ::stat(FPath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  FStatus = 200;
  FStatusText = "OK";
  FMimeType = "text/html";
  // The trailing slash lets entry names be appended directly and is what start() receives.
  if (FPath.back() != '/') FPath += '/';
  FDataStream.bytes = ListingTemplate();
  AppendAnsiText("<script>start(\"" + EscapeScriptString(FPath) + "\");</script>\r\n");

  struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(FPath.c_str()));
  // A folder that cannot be opened still gets a 200 page, with the template and the start line but
  // no rows.
  if (!dir) return true;
  std::vector<TFileInfo> entries;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    // The root has no parent row.
    if (name == "." || (name == ".." && FPath == "/")) continue;
    struct stat st {};
    const std::string full = FPath + name;
    // stat follows links, and lstat is the fallback so that a broken link is still listed with its
    // own data; an entry that both calls fail on is skipped.
    if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) continue;
    int attr = 0;
    if (S_ISDIR(st.st_mode)) attr |= kFileAttributeDirectory;
    if (name[0] == '.' && name != "..") attr |= kFileAttributeHidden;
    entries.emplace_back(name, static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtime),
                         attr);
  }
  std::sort(entries.begin(), entries.end(),
            [](const TFileInfo& a, const TFileInfo& b) { return CompareFileEntries(a, b) < 0; });
  for (const TFileInfo& entry : entries) AppendAnsiText(entry.Display());
  return true;
}

void TFileScheme::AnswerNotFound() {
  FStatus = 404;
  FStatusText = "Not found";
  FMimeType = "text/html";
  // Drops whatever earlier steps put into the stream, an open file included, so the body is only
  // the 404 page.
  FDataStream = {};
  AppendUtf8Text(
      "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\"/>"
      "</head><body><h1>" +
      EscapeHtml(FPath) + "</h1><h2>not found</h2></body></html>");
}

// The system's code page is UTF-8: both forms append the text's bytes as they are.
void TFileScheme::AppendAnsiText(std::string_view text) { FDataStream.bytes += text; }
void TFileScheme::AppendUtf8Text(std::string_view text) { FDataStream.bytes += text; }

}  // namespace wd::viewtest
