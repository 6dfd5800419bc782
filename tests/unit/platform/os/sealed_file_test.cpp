// Texts written into sealed memory files: what is written arrives whole and in order, what is
// dropped is gone from the file too, and the file can no longer be changed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "platform/os/sealed_file.h"

namespace wd::os {
namespace {

constexpr size_t kFileFrom = 16 * 1024;

// `size` bytes with NUL characters, each position told apart from its neighbours.
std::string Pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 7 % 251);
  return text;
}

// `text` appended in pieces of `piece` bytes.
void AppendInPieces(TextOrFileWriter& writer, std::string_view text, size_t piece) {
  for (size_t at = 0; at < text.size(); at += piece) writer.Append(text.substr(at, piece));
}

void ExpectSealedText(const SealedFile& file, const std::string& text) {
  struct stat status {};
  ASSERT_EQ(::fstat(file.fd.get(), &status), 0);
  EXPECT_EQ(static_cast<size_t>(status.st_size), text.size());
  EXPECT_EQ(file.size, text.size());
  const int seals = ::fcntl(file.fd.get(), F_GET_SEALS);
  EXPECT_EQ(seals & SealedFileSeals(), SealedFileSeals());
  EXPECT_LT(::pwrite(file.fd.get(), "x", 1, 0), 0);
  EXPECT_NE(::ftruncate(file.fd.get(), 1), 0);
  EXPECT_EQ(ReadSealedFile(file), text);
}

TEST(TextOrFileWriter, ShortTextStaysInMemoryLongTextArrivesWholeInASealedFile) {
  const struct {
    size_t size;
    size_t piece;
  } cases[] = {
      {0, 1},
      {kFileFrom - 1, 1000},
      {kFileFrom, 1000},
      {kFileFrom, kFileFrom},
      {3 * 64 * 1024 + 5, 4097},
      {1024 * 1024 + 3, 300000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes in pieces of " << c.piece);
    const std::string text = Pattern(c.size);
    TextOrFileWriter writer(kFileFrom);
    AppendInPieces(writer, text, c.piece);
    EXPECT_EQ(writer.Size(), text.size());
    const TextOrFile taken = writer.Take();
    if (c.size < kFileFrom) {
      EXPECT_EQ(std::get<std::string>(taken), text);
    } else {
      ExpectSealedText(std::get<SealedFile>(taken), text);
    }
    EXPECT_EQ(TextOf(taken), text);
    EXPECT_EQ(writer.Size(), 0u);
  }
}

// Dropping the end of a text, also the part already in the file, and writing on after it.
TEST(TextOrFileWriter, TruncatedTextKeepsItsBeginningAndWhatFollows) {
  const struct {
    size_t written;
    size_t kept;
  } cases[] = {
      {100, 10},        {kFileFrom + 10, kFileFrom + 5}, {200 * 1024, 100 * 1024},
      {200 * 1024, 12}, {200 * 1024, 200 * 1024 - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.written << " bytes cut to " << c.kept);
    const std::string text = Pattern(c.written);
    TextOrFileWriter writer(kFileFrom);
    AppendInPieces(writer, text, 1000);
    writer.Truncate(c.kept);
    EXPECT_EQ(writer.Size(), c.kept);
    writer.Append("]end");
    const std::string expected = text.substr(0, c.kept) + "]end";
    const TextOrFile taken = writer.Take();
    if (const auto* file = std::get_if<SealedFile>(&taken)) ExpectSealedText(*file, expected);
    EXPECT_EQ(TextOf(taken), expected);
  }
}

}  // namespace
}  // namespace wd::os
