/*
 * Checks the text cipher end to end. Texts are enciphered into characters of the key's 64-letter
 * alphabet and deciphered back, with repeatable results and distinct cipher texts for distinct
 * inputs. Further tests cover how block count and cipher length follow from the input size, and
 * show that any input deciphers to valid UTF-8 using only its alphabet bytes. Seeded generators
 * make each run repeatable, and a final test runs both calls on several threads at once.
 */
#include <gtest/gtest.h>

#include <bit>
#include <future>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypt/cipher_key.h"
#include "core/crypt/qn_crypt.h"
#include "core/crypt/qn_fgint_rsa.h"
#include "platform/base/text.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using wd::core::Base64TextToBytes;
using wd::core::TQNCrypt;

constexpr std::string_view kAlphabet = wd::core::kCipherAlphabet;

// Also true for empty text.
bool IsAlphabetText(std::string_view text) {
  return text.find_first_not_of(kAlphabet) == std::string_view::npos;
}

std::string RandomBytes(std::mt19937& rng, size_t size) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(byte(rng));
  return out;
}

// Valid UTF-8 mixing ASCII (NUL included), two- and three-byte characters.
std::string RandomText(std::mt19937& rng, size_t min_bytes) {
  // Each piece is a whole character, so the result is always valid UTF-8; it may end up to three
  // bytes past min_bytes.
  static const std::string_view pieces[] = {"a",
                                            "Z",
                                            "\0"sv,
                                            " ",
                                            "\xC3\xA9",
                                            "\xE4\xB8\xAD",
                                            "\xE6\x96\x87",
                                            "7",
                                            "\n",
                                            "\xF0\x9F\x98\x80"};
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  std::string out;
  while (out.size() < min_bytes) out += pieces[pick(rng)];
  return out;
}

TEST(TQNCrypt, RoundTripsTexts) {
  std::mt19937 rng(1);
  // The list includes texts made only of NUL bytes, since the cipher must keep NULs and length.
  // With the block rule below, 98 NUL bytes need ceil((784 + 3) / 98) = 9 blocks.
  const std::string texts[] = {
      "",
      "A",
      "hello world",   // 11 bytes: one block
      "hello world!",  // 12 bytes: two blocks, the first nearly empty
      std::string(25, 'x'),
      "\xE7\xA1\xAE\xE5\xAE\x9A\xE9\x80\x80\xE5\x87\xBA",  // 确定退出
      "a\0b\0\0"s,
      "\0"s,
      std::string(98, '\0'),
      RandomText(rng, 1000),
      RandomText(rng, 5000),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    const std::string cipher = TQNCrypt::enCryptStr(text);
    EXPECT_FALSE(cipher.empty());
    EXPECT_TRUE(IsAlphabetText(cipher));
    EXPECT_EQ(TQNCrypt::deCryptStr(cipher), text);
    // A second call must give the same text, so no random padding is used.
    EXPECT_EQ(TQNCrypt::enCryptStr(text), cipher);  // deterministic
  }
}

TEST(TQNCrypt, EmptyTexts) {
  const std::string cipher = TQNCrypt::enCryptStr("");
  EXPECT_FALSE(cipher.empty());  // the marker alone, enciphered
  EXPECT_EQ(TQNCrypt::deCryptStr(cipher), "");
  // Empty input deciphers to empty text rather than failing.
  EXPECT_EQ(TQNCrypt::deCryptStr(""), "");
}

TEST(TQNCrypt, DifferentTextsGiveDifferentCipherTexts) {
  // Every pair is compared. "", "\0" and "\0\0" must differ, so the cipher must encode the length.
  const std::string texts[] = {"", "\0"s, "\0\0"s, "a", "b", "ab", "ba", "key1", "key2"};
  for (size_t i = 0; i < std::size(texts); ++i) {
    for (size_t j = i + 1; j < std::size(texts); ++j) {
      EXPECT_NE(TQNCrypt::enCryptStr(texts[i]), TQNCrypt::enCryptStr(texts[j])) << i << " " << j;
    }
  }
}

TEST(TQNCrypt, MalformedUtf8IsEncipheredAsReplacementCharacter) {
  const std::string malformed =
      "a\xFF"
      "b\xE4\xB8";
  const std::string repaired = wd::base::ToValidUtf8(malformed);
  ASSERT_NE(repaired, malformed);
  // The input is repaired before enciphering, so malformed bytes give the same cipher text as
  // their repaired form.
  const std::string cipher = TQNCrypt::enCryptStr(malformed);
  EXPECT_EQ(cipher, TQNCrypt::enCryptStr(repaired));
  EXPECT_EQ(TQNCrypt::deCryptStr(cipher), repaired);
}

// B bytes give k = ceil((8B + 3) / 98) blocks of 99 bits; only the first block's leading zero
// bits z are stripped, so the cipher bytes hold 99k - z significant bits with 0 <= z < 99, and
// the text has ceil(8 * bytes / 6) characters.
TEST(TQNCrypt, BlockAndLengthArithmetic) {
  for (size_t b = 0; b <= 260; ++b) {
    SCOPED_TRACE(b);
    const std::string cipher =
        TQNCrypt::enCryptStr(std::string(b, static_cast<char>('a' + b % 26)));
    const std::string bytes = Base64TextToBytes(cipher, kAlphabet);
    ASSERT_FALSE(bytes.empty());
    ASSERT_NE(bytes[0], '\0');  // no whole byte of leading zeros
    // Integer form of the ceiling. For example, b=1 gives (11 + 97) / 98 = 1, and b=12 gives (99 +
    // 97) / 98 = 2.
    const size_t k = (8 * b + 3 + 97) / 98;
    const size_t significant =
        8 * bytes.size() -
        static_cast<size_t>(std::countl_zero(static_cast<unsigned char>(bytes[0])));
    // At least one bit of the first block is kept, and nothing beyond k whole blocks appears.
    EXPECT_GT(significant, 99 * k - 99);
    EXPECT_LE(significant, 99 * k);
    // Each alphabet character carries 6 bits, rounded up.
    EXPECT_EQ(cipher.size(), (8 * bytes.size() + 5) / 6);
    // With one block of 97 to 99 significant bits, the bytes take ceil(97 / 8) = 13, and the text
    // takes ceil(104 / 6) = 18 characters.
    if (b == 1 && significant >= 97) {
      EXPECT_EQ(bytes.size(), 13u);
      EXPECT_EQ(cipher.size(), 18u);
    }
  }
}

TEST(CipherAlphabet, IsSafeInFileNames) {
  // Exactly 64 distinct letters, digits, '-' and '_', so each character stands for one 6-bit
  // value.
  ASSERT_EQ(kAlphabet.size(), 64u);
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    const char c = kAlphabet[i];
    EXPECT_EQ(kAlphabet.find(c), i) << "repeated " << c;
    EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_')
        << c;
  }
  // Every value 0..63 shows up in cipher texts, and nothing else does.
  std::mt19937 rng(2);
  std::string seen;
  // Fifty random 40-byte inputs give enough text to expect every character to appear.
  for (int i = 0; i < 50; ++i) seen += TQNCrypt::enCryptStr(RandomBytes(rng, 40));
  EXPECT_TRUE(IsAlphabetText(seen));
  for (const char c : kAlphabet) EXPECT_NE(seen.find(c), std::string::npos) << c;
}

TEST(TQNCrypt, SkipsBytesOutsideTheAlphabet) {
  const std::string plain = "\xE7\x94\xA8\xE6\x88\xB7 value\0 42"s;
  const std::string cipher = TQNCrypt::enCryptStr(plain);
  // Item files are read with their trailing line break.
  for (const std::string suffix : {"\r\n", "\n", "\r", "\r\n\r\n", " ", ".", "\xFF"}) {
    EXPECT_EQ(TQNCrypt::deCryptStr(cipher + suffix), plain) << suffix;
  }
  std::string scattered;
  for (size_t i = 0; i < cipher.size(); ++i) {
    scattered += cipher[i];
    // Junk goes after every third character, and a line break is put in front too. The deciphered
    // result must not change.
    if (i % 3 == 0) scattered += "\n./\\\xE4\xB8\xAD= ";
  }
  EXPECT_EQ(TQNCrypt::deCryptStr("\r\n" + scattered), plain);
}

// Any input deciphers to valid UTF-8 without failing, and only alphabet bytes count.
TEST(TQNCrypt, GarbageNeverFails) {
  const std::string table[] = {
      "",
      "\r\n",
      "\0\0\0"s,
      "!!!!",
      "\xFF\xFE\xFD",
      std::string(kAlphabet),
      std::string(17, kAlphabet[63]),  // one block of ones: above the modulus
      std::string(10000, kAlphabet[63]),
      std::string(1, kAlphabet[1]),     // fewer than 8 bits: nothing
      std::string(4000, kAlphabet[0]),  // zeros only
      TQNCrypt::enCryptStr("abc").substr(1),
  };
  for (const std::string& text : table) {
    const std::string plain = TQNCrypt::deCryptStr(text);
    EXPECT_EQ(wd::base::ToValidUtf8(plain), plain);
  }
  // One character holds only 6 bits, less than a byte, so it gives nothing.
  EXPECT_EQ(TQNCrypt::deCryptStr(std::string(kAlphabet.substr(0, 1))), "");
  EXPECT_EQ(TQNCrypt::deCryptStr(std::string(4000, kAlphabet[0])), "");

  std::mt19937 rng(3);
  std::uniform_int_distribution<size_t> size(0, 300);
  for (int i = 0; i < 300; ++i) {
    const std::string text = RandomBytes(rng, size(rng));
    std::string alphabet_only;
    for (const char c : text) {
      if (kAlphabet.find(c) != std::string_view::npos) alphabet_only += c;
    }
    const std::string plain = TQNCrypt::deCryptStr(text);
    EXPECT_EQ(wd::base::ToValidUtf8(plain), plain);
    // Filtering to alphabet bytes beforehand must give the same result, so every other byte is
    // skipped and not read.
    EXPECT_EQ(plain, TQNCrypt::deCryptStr(alphabet_only));
  }
}

TEST(TQNCrypt, RunsOnSeveralThreadsAtOnce) {
  std::mt19937 rng(4);
  std::vector<std::string> texts;
  for (int i = 0; i < 4; ++i) texts.push_back(RandomText(rng, 2000));
  std::vector<std::string> expected;
  // The expected cipher texts are made on this thread first, and each worker compares against
  // them.
  for (const std::string& text : texts) expected.push_back(TQNCrypt::enCryptStr(text));

  std::vector<std::future<bool>> runs;
  for (size_t i = 0; i < texts.size(); ++i) {
    // The capture by reference relies on texts and expected outliving every task, which holds
    // because each future's get runs below, inside this scope.
    runs.push_back(std::async(std::launch::async, [&, i] {
      bool same = true;
      for (int round = 0; round < 5; ++round) {
        const std::string cipher = TQNCrypt::enCryptStr(texts[i]);
        same = same && cipher == expected[i] && TQNCrypt::deCryptStr(cipher) == texts[i];
      }
      return same;
    }));
  }
  for (auto& run : runs) EXPECT_TRUE(run.get());
}

}  // namespace
