// Stored items: one enciphered text file per key under res/local.
#include <unistd.h>

#include <string>

#include <nlohmann/json.hpp>

#include "bridge/common/answer_text.h"
#include "bridge/ops/item_files.h"
#include "bridge/ops/items.h"
#include "core/common/common.h"
#include "core/crypt/qn_crypt.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"

namespace wd::bridge {

namespace {

// Thrown by getItem, getOtherItem and both removals when the item's file does not exist.
constexpr char kNotSet[] = "键值未设置！";
// Owner-only folders: read, write and search for the owner, nothing for anyone else.
constexpr unsigned kFolderMode = 0700;

// A flag of the request: set when it is true, a non-zero number, a non-empty string, an object
// or an array; false, zero, "", null and a missing member are not set.
bool Flag(const Json& request, const char* key) {
  // A request that is not an object has no flags, so it never raises an exception here.
  if (!request.is_object()) return false;
  const auto found = request.find(key);
  if (found == request.end()) return false;
  const Json& value = *found;
  if (value.is_boolean()) return value.get<bool>();
  // Unsigned is tested before signed because an unsigned number also passes is_number_integer.
  // Either branch reads the value in its own type.
  if (value.is_number_unsigned()) return value.get<uint64_t>() != 0;
  if (value.is_number_integer()) return value.get<int64_t>() != 0;
  if (value.is_number_float()) return value.get<double>() != 0;
  // Only emptiness counts, so the string "0" or "false" sets the flag.
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return value.is_object() || value.is_array();
}

// The file of an item: the item folder + key.
ItemPath PlainItem(const Json& request) {
  // The key is used as given, never enciphered, unlike OtherItem's optional cipher name.
  return ResolveItemPath(ItemFolder(), MemberText(request, "key"));
}
std::string PlainItemFile(const Json& request) { return PlainItem(request).Full(); }

// The file of an "other" item: the item folder + path + the key, or the key's cipher text.
ItemPath OtherItem(const Json& request) {
  const std::string key = MemberText(request, "key");
  // The path is joined to the name with no separator. For example, path "a/" and key "b" give
  // "a/b", but path "a" gives "ab".
  const std::string name = Flag(request, "KEY_ENCRYPTION") ? core::TQNCrypt::enCryptStr(key) : key;
  return ResolveItemPath(ItemFolder(), MemberText(request, "path") + name);
}
std::string OtherItemFile(const Json& request) { return OtherItem(request).Full(); }

// A name that ends in a separator (or is empty) names the folder itself, never a new file.
void WriteItem(const ItemPath& item, std::string_view text) {
  // An empty name would write over the folder's own path, so the request fails with the folder in
  // the message.
  if (item.name.empty())
    throw base::FileError("Cannot create file \"" + item.folder + "/\". Is a directory");
  WriteItemFile(item.Full(), text);
}

void Remove(Json& result, const std::string& file) {
  // The answer's "content" is checked again after unlink, whose result is ignored: false means the
  // file is gone.
  if (!ItemFileExists(file)) throw base::Error(kNotSet);
  ::unlink(file.c_str());
  result["errcode"] = 0;
  result["content"] = ItemFileExists(file);
}

}  // namespace

std::string items::setItem(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    const std::string folder = ItemFolder();
    // The folder is made before the first write; an existing folder is kept.
    base::EnsureDirectory(folder, kFolderMode);
    const ItemPath item = PlainItem(request);
    // The value is always enciphered here, so getItem always deciphers what it reads.
    WriteItem(item, core::TQNCrypt::enCryptStr(MemberText(request, "val")));
    result["errcode"] = 0;
  });
}

std::string items::getItem(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    const std::string file = PlainItemFile(request);
    if (!ItemFileExists(file)) throw base::Error(kNotSet);
    result["content"] = core::TQNCrypt::deCryptStr(ReadItemFile(file));
    result["errcode"] = 0;
  });
}

std::string items::existItem(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    const std::string file = PlainItemFile(request);
    result["errcode"] = 0;
    // A missing item is an answer here, not an error: "content" is simply false.
    result["content"] = ItemFileExists(file);
  });
}

std::string items::rmItem(const std::string& data) {
  return ResultObject(
      data, [](Json& result, const Json& request) { Remove(result, PlainItemFile(request)); });
}

std::string items::setOtherItem(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    // The folder to create is the item folder plus "path" alone, because the key's name is a file
    // inside it.
    const std::string folder = ResolveItemFolder(ItemFolder(), MemberText(request, "path"));
    const ItemPath item = OtherItem(request);
    base::EnsureDirectory(folder, kFolderMode);
    const std::string value = MemberText(request, "val");
    // Reading back needs the same TEXT_ENCRYPTION setting in getOtherItem, or the text comes back
    // still enciphered or garbled.
    WriteItem(item, Flag(request, "TEXT_ENCRYPTION") ? core::TQNCrypt::enCryptStr(value) : value);
    result["errcode"] = 0;
  });
}

std::string items::getOtherItem(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    const std::string file = OtherItemFile(request);
    if (!ItemFileExists(file)) throw base::Error(kNotSet);
    const std::string text = ReadItemFile(file);
    result["content"] =
        Flag(request, "TEXT_ENCRYPTION") ? core::TQNCrypt::deCryptStr(text) : core::StripCRLF(text);
    result["errcode"] = 0;
  });
}

std::string items::rmOtherItem(const std::string& data) {
  return ResultObject(
      data, [](Json& result, const Json& request) { Remove(result, OtherItemFile(request)); });
}

std::string items::getAllFilePath(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    // "errcode" stays 1 until every name in the folder is listed and deciphered.
    result["errcode"] = 1;
    const std::string folder = ResolveItemFolder(ItemFolder(), MemberText(request, "Folder"));
    Json list = Json::array();
    // Each file name is passed through deCryptStr, as written by setOtherItem with KEY_ENCRYPTION
    // set.
    for (const std::string& name : ItemFileNames(folder))
      list.push_back(core::TQNCrypt::deCryptStr(name));
    result["errcode"] = 0;
    result["AccountRecord"] = std::move(list);
  });
}

}  // namespace wd::bridge
