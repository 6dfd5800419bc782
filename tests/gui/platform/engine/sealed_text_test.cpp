// Large message arguments in sealed memory files: what the sender writes arrives whole, and a
// file the sender could still change, or one whose size is not what the message says, is
// refused.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/glib_ptr.h"
#include "platform/engine/process_message.h"
#include "platform/engine/sealed_text.h"
#include "platform/os/sealed_file.h"
#include "tests/gui/platform/engine/engine_test_support.h"

namespace wd::engine::test {
namespace {

// A message body's parameters and files, released at the end.
struct HeldBody {
  // g_variant_ref_sink takes ownership of a floating reference, so the single unref in the
  // destructor frees the parameters.
  explicit HeldBody(MessageBody body)
      : parameters(g_variant_ref_sink(body.parameters)), files(body.files) {}
  ~HeldBody() { g_variant_unref(parameters); }
  // Copying is removed because each copy would unref the same parameters again.
  HeldBody(const HeldBody&) = delete;
  HeldBody& operator=(const HeldBody&) = delete;

  GVariant* parameters;
  base::GObjectPtr<GUnixFDList> files;
};

// `size` bytes with NUL characters and bytes that are no UTF-8.
std::string Bytes(size_t size) {
  // Every 1000th byte becomes (i / 1000) % 256; for example, size 2500 sets indices 0, 1000 and
  // 2000 to bytes 0, 1 and 2, so the text holds NUL, and from index 128000 on it holds bytes that
  // are not UTF-8.
  std::string text(size, 'a');
  for (size_t i = 0; i < size; i += 1000) text[i] = static_cast<char>(i / 1000 % 256);
  return text;
}

TEST(SealedTextMessage, LargeArgumentTravelsInASealedFileAndArrivesWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool sealed;
  };
  // A file is expected only for a single argument at or above kSealedTextMinBytes; two arguments
  // stay inline even when one of them is large.
  const Case cases[] = {
      {"below the threshold", {Bytes(kSealedTextMinBytes - 1)}, false},
      {"at the threshold", {Bytes(kSealedTextMinBytes)}, true},
      {"large", {Bytes(3 * 1024 * 1024 + 7)}, true},
      {"two arguments", {Bytes(kSealedTextMinBytes), "x"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HeldBody body(BodyOf(c.args));
    EXPECT_EQ(body.files != nullptr, c.sealed);
    // Inline bodies carry their arguments as an array of byte arrays.
    EXPECT_EQ(g_variant_is_of_type(body.parameters, G_VARIANT_TYPE("aay")), !c.sealed);
    std::vector<std::string_view> args;
    std::unique_ptr<SealedText> sealed;
    // The views in args may point into the mapping that sealed holds, so sealed must outlive them.
    ASSERT_TRUE(ReadBody(body.parameters, body.files.get(), args, sealed));
    EXPECT_EQ(sealed != nullptr, c.sealed);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.end()), c.args);
  }
}

// An answer's one text: small ones in the parameters, read in place; large ones sealed.
TEST(SealedTextMessage, AnswerTextTravelsInItsParametersOrASealedFile) {
  // The sizes sit on both sides of the threshold: 0 and min-1 stay inline, while min and 2 MiB+3
  // go into a file.
  for (const size_t size :
       {size_t{0}, kSealedTextMinBytes - 1, kSealedTextMinBytes, size_t{2 * 1024 * 1024 + 3}}) {
    SCOPED_TRACE(size);
    const std::string text = Bytes(size);
    const HeldBody body(TextBodyOf(text));
    const bool large = size >= kSealedTextMinBytes;
    EXPECT_EQ(body.files != nullptr, large);
    // TextOfVariant yields a value only for the inline form.
    EXPECT_EQ(TextOfVariant(body.parameters).has_value(), !large);
    std::unique_ptr<SealedText> sealed;
    EXPECT_EQ(ReadTextBody(body.parameters, body.files.get(), sealed),
              std::optional<std::string_view>(text));
    EXPECT_EQ(sealed != nullptr, large);
  }
}

// A text the sender already wrote into a sealed file travels in that file, whatever its size.
TEST(SealedTextMessage, AnswerInASealedFileTravelsInThatFile) {
  for (const size_t size : {size_t{0}, size_t{10}, size_t{300 * 1024 + 1}}) {
    SCOPED_TRACE(size);
    const std::string text = Bytes(size);
    // With 0 as its argument, the writer returns a SealedFile for every size tested, including 0,
    // as the assert checks.
    os::TextOrFileWriter writer(0);
    writer.Append(text);
    os::TextOrFile file = writer.Take();
    ASSERT_TRUE(std::holds_alternative<os::SealedFile>(file));
    const HeldBody body(TextBodyOf(std::move(file)));
    EXPECT_NE(body.files, nullptr);
    std::unique_ptr<SealedText> sealed;
    EXPECT_EQ(ReadTextBody(body.parameters, body.files.get(), sealed),
              std::optional<std::string_view>(text));
    EXPECT_NE(sealed, nullptr);
  }
}

TEST(SealedTextMessage, SealedFileCannotBeChanged) {
  const std::string text = Bytes(100000);
  const base::UniqueFd fd = os::SealedTextFile(text);
  ASSERT_TRUE(fd.valid());
  // The write seal refuses a write at offset 0, the grow seal refuses one at the end, and the
  // shrink seal refuses truncation; a shared writable mapping is refused too.
  EXPECT_LT(::pwrite(fd.get(), "x", 1, 0), 0);
  EXPECT_LT(::pwrite(fd.get(), "x", 1, static_cast<off_t>(text.size())), 0);
  EXPECT_NE(::ftruncate(fd.get(), 10), 0);
  EXPECT_EQ(::mmap(nullptr, text.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0),
            MAP_FAILED);
  const std::unique_ptr<SealedText> mapped = SealedText::Map(fd.get(), text.size());
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->Text(), text);
}

// A memory file holding `size` bytes with `seals` on it.
base::UniqueFd FileWithSeals(size_t size, int seals) {
  // MFD_ALLOW_SEALING is needed for F_ADD_SEALS later; any failed step yields an invalid fd, which
  // the caller asserts against.
  base::UniqueFd fd(::memfd_create("sealed-text-test", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  const std::string text = Bytes(size);
  if (!fd.valid() || ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(size) ||
      (seals != 0 && ::fcntl(fd.get(), F_ADD_SEALS, seals) != 0)) {
    return base::UniqueFd();
  }
  return fd;
}

TEST(SealedTextMessage, FileThatCouldChangeOrDiffersFromItsSizeIsRefused) {
  constexpr size_t kSize = 100000;
  constexpr int kAll = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK;
  struct Case {
    const char* name;
    int seals;
    uint64_t declared;
    gint32 index;
  };
  // Each case breaks one condition: a missing seal, a declared size off by one, a size above
  // kSealedTextMaxBytes, or a handle index outside the one-entry list.
  const Case cases[] = {
      {"not sealed", 0, kSize, 0},
      {"writable", F_SEAL_GROW | F_SEAL_SHRINK, kSize, 0},
      {"may shrink", F_SEAL_WRITE | F_SEAL_GROW, kSize, 0},
      {"may grow", F_SEAL_WRITE | F_SEAL_SHRINK, kSize, 0},
      {"shorter than declared", kAll, kSize + 1, 0},
      {"longer than declared", kAll, kSize - 1, 0},
      {"beyond the largest", kAll, uint64_t{kSealedTextMaxBytes} + 1, 0},
      {"no such file", kAll, kSize, 1},
      {"negative index", kAll, kSize, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const base::UniqueFd fd = FileWithSeals(kSize, c.seals);
    ASSERT_TRUE(fd.valid());
    const base::GObjectPtr<GUnixFDList> files(g_unix_fd_list_new_from_array(nullptr, 0));
    ASSERT_EQ(g_unix_fd_list_append(files.get(), fd.get(), nullptr), 0);
    // The parameters take the sealed form, a handle index into the list plus the declared size.
    GVariant* parameters = g_variant_ref_sink(g_variant_new("(ht)", c.index, c.declared));
    // args starts non-empty to show that a refused read also clears it.
    std::vector<std::string_view> args{"stale"};
    std::unique_ptr<SealedText> sealed;
    EXPECT_FALSE(ReadBody(parameters, files.get(), args, sealed));
    EXPECT_TRUE(args.empty());
    EXPECT_FALSE(sealed);
    // Without a file list at all.
    EXPECT_FALSE(ReadBody(parameters, nullptr, args, sealed));
    g_variant_unref(parameters);
  }
  // The same file with all its seals is taken.
  const base::UniqueFd fd = FileWithSeals(kSize, kAll);
  const std::unique_ptr<SealedText> mapped = SealedText::Map(fd.get(), kSize);
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->Text(), Bytes(kSize));
}

}  // namespace
}  // namespace wd::engine::test
