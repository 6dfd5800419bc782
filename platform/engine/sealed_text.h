// Large message arguments carried beside the message, in a sealed memory file: WebKit copies a
// message's parameters several times on its way to the other process, a file passed with the
// message not at all. The receiver maps the file read-only; the seals (no writing, growing or
// shrinking) keep the sender from changing the text under the reader.
//
// Threads: any; a SealedText is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/fd.h"
#include "platform/os/sealed_file.h"

typedef struct _GVariant GVariant;
typedef struct _GUnixFDList GUnixFDList;

namespace wd::engine {

// A message's one argument travels in a sealed file from this size up.
inline constexpr size_t kSealedTextMinBytes = os::kSealedFileMinBytes;
// The largest text a sealed file carries.
inline constexpr size_t kSealedTextMaxBytes = size_t{1} << 30;

// The text of a sealed memory file, mapped read-only for as long as this lives.
class SealedText {
 public:
  // Null unless `fd` is a file sealed against writing, growing and shrinking that holds exactly
  // `size` bytes, at most kSealedTextMaxBytes. `fd` stays the caller's.
  static std::unique_ptr<SealedText> Map(int fd, uint64_t size);
  ~SealedText();
  SealedText(const SealedText&) = delete;
  SealedText& operator=(const SealedText&) = delete;

  std::string_view Text() const { return {data_, size_}; }

 private:
  SealedText(const char* data, size_t size) : data_(data), size_(size) {}

  const char* data_;
  size_t size_;
};

// What a message carries: its parameters (a new floating GVariant) and the files passed with it
// (a new reference, null for none).
struct MessageBody {
  GVariant* parameters = nullptr;
  GUnixFDList* files = nullptr;
};

// The body of a message with `args`, which move into it: one argument of kSealedTextMinBytes
// up to kSealedTextMaxBytes travels in a sealed file, the parameters holding its place in the
// file list and its size (GVariant "(ht)"); any other arguments travel in the parameters
// ("aay", ArgsToVariant).
MessageBody BodyOf(std::vector<std::string> args);

// The body of a message of one text, which moves into it: a text already in a sealed file in
// that file, one from kSealedTextMinBytes up to kSealedTextMaxBytes in a new sealed file, as
// BodyOf, else "ay" (TextToVariant). Throws base::Error when a sealed file can be neither
// passed nor read.
MessageBody TextBodyOf(os::TextOrFile text);

// The arguments a received message carries, as views valid while the message lives; the text
// of a sealed file stays mapped as long as `sealed`. False (and no arguments) when the message
// names a file that is missing or refused (SealedText::Map).
bool ReadBody(GVariant* parameters, GUnixFDList* files, std::vector<std::string_view>& args,
              std::unique_ptr<SealedText>& sealed);
// The text of a TextBodyOf message, a view valid while the message and `sealed` live; nullopt
// for another shape or a file that is missing or refused.
std::optional<std::string_view> ReadTextBody(GVariant* parameters, GUnixFDList* files,
                                             std::unique_ptr<SealedText>& sealed);

}  // namespace wd::engine
