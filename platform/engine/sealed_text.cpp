/*
 * Carries message texts in sealed files instead of inside the GVariant. On sending, BodyOf and
 * TextBodyOf turn one text within the size limits into a "(ht)" body: an index into the message's
 * file list and a size. Otherwise they fall back to "aay" or "ay". On receiving, ReadBody and
 * ReadTextBody tell the shapes apart, check and map a named file read-only, and return views that
 * stay valid while the SealedText lives.
 */
#include "platform/engine/sealed_text.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <glib.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <optional>
#include <utility>
#include <variant>

#include "platform/engine/process_message.h"

namespace wd::engine {

namespace {

const GVariantType* SealedType() { return G_VARIANT_TYPE("(ht)"); }

}  // namespace

std::unique_ptr<SealedText> SealedText::Map(int fd, uint64_t size) {
  struct stat status {};
  // The mapping must cover exactly the file: a file over the cap, one that is not regular, or one
  // whose size differs from the message's is refused.
  if (size > kSealedTextMaxBytes || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<uint64_t>(status.st_size) != size) {
    return nullptr;
  }
  const int seals = ::fcntl(fd, F_GET_SEALS);
  const int needed = os::SealedFileSeals();
  // A file lacking any of the required seals is refused.
  if (seals < 0 || (seals & needed) != needed) return nullptr;
  // Empty files get an empty text without a mapping, since mmap refuses length 0; the destructor
  // unmaps only when size_ is above 0.
  if (size == 0) return std::unique_ptr<SealedText>(new SealedText("", 0));
  // Read at once, whole: one pass of the kernel instead of a fault per page.
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (data == MAP_FAILED) return nullptr;
  return std::unique_ptr<SealedText>(new SealedText(static_cast<const char*>(data), size));
}

SealedText::~SealedText() {
  if (size_ > 0) ::munmap(const_cast<char*>(data_), size_);
}

namespace {

// The body naming `fd`, a sealed file of `size` bytes, passed with the message.
std::optional<MessageBody> FileBodyOf(int fd, size_t size) {
  GUnixFDList* files = g_unix_fd_list_new_from_array(nullptr, 0);
  // The list takes a duplicate.
  const int index = g_unix_fd_list_append(files, fd, nullptr);
  if (index < 0) {
    g_object_unref(files);
    return std::nullopt;
  }
  // The index is the duplicate's place in the list; the list's reference passes into the body.
  return MessageBody{g_variant_new("(ht)", static_cast<gint32>(index), static_cast<guint64>(size)),
                     files};
}

// `text` in a sealed file when it is of a size for one and the system makes the file.
std::optional<MessageBody> SealedBodyOf(std::string_view text) {
  // Texts below the minimum stay inline; texts above the maximum would be refused by Map on the
  // receiving side.
  if (text.size() < kSealedTextMinBytes || text.size() > kSealedTextMaxBytes) return std::nullopt;
  const base::UniqueFd fd = os::SealedTextFile(text);
  // On failure the caller falls back to an inline variant. On success fd closes here, and the list
  // keeps its own duplicate.
  if (!fd.valid()) return std::nullopt;
  return FileBodyOf(fd.get(), text.size());
}

}  // namespace

MessageBody BodyOf(std::vector<std::string> args) {
  // Only a single argument can travel as a file; several arguments use "aay".
  if (args.size() == 1) {
    if (std::optional<MessageBody> sealed = SealedBodyOf(args[0])) return *sealed;
  }
  return {ArgsToVariant(std::move(args)), nullptr};
}

MessageBody TextBodyOf(os::TextOrFile text) {
  if (const auto* file = std::get_if<os::SealedFile>(&text)) {
    // A file that cannot be attached is read into memory and then tried as a new sealed file, and
    // after that as "ay".
    if (std::optional<MessageBody> passed = FileBodyOf(file->fd.get(), file->size)) return *passed;
    text = os::ReadSealedFile(*file);
  }
  std::string& inMemory = std::get<std::string>(text);
  if (std::optional<MessageBody> sealed = SealedBodyOf(inMemory)) return *sealed;
  return {TextToVariant(std::move(inMemory)), nullptr};
}

namespace {

bool IsSealedBody(GVariant* parameters) {
  return parameters != nullptr && g_variant_is_of_type(parameters, SealedType());
}

// The file a sealed body names, mapped; null when it is missing or refused.
std::unique_ptr<SealedText> MapSealedBody(GVariant* parameters, GUnixFDList* files) {
  gint32 index = -1;
  guint64 size = 0;
  g_variant_get(parameters, "(ht)", &index, &size);
  gint count = 0;
  const gint* fds = files != nullptr ? g_unix_fd_list_peek_fds(files, &count) : nullptr;
  // A missing list or an index outside it yields null rather than reading past the list.
  if (fds == nullptr || index < 0 || index >= count) return nullptr;
  return SealedText::Map(fds[index], size);
}

}  // namespace

bool ReadBody(GVariant* parameters, GUnixFDList* files, std::vector<std::string_view>& args,
              std::unique_ptr<SealedText>& sealed) {
  // The outputs are cleared first, so a refused file leaves no stale views behind.
  args.clear();
  sealed.reset();
  if (!IsSealedBody(parameters)) {
    args = ArgViews(parameters);
    return true;
  }
  sealed = MapSealedBody(parameters, files);
  if (!sealed) return false;
  // The single view points into the mapping and dies with `sealed`.
  args.push_back(sealed->Text());
  return true;
}

std::optional<std::string_view> ReadTextBody(GVariant* parameters, GUnixFDList* files,
                                             std::unique_ptr<SealedText>& sealed) {
  sealed.reset();
  if (!IsSealedBody(parameters)) return TextOfVariant(parameters);
  sealed = MapSealedBody(parameters, files);
  if (!sealed) return std::nullopt;
  return sealed->Text();
}

}  // namespace wd::engine
