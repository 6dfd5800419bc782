/*
 * Enciphers and deciphers text with the fixed key pair, which is read from its decimal texts at
 * compile time. Static asserts stop the build when the modulus, the exponents or the alphabet do
 * not have the shape the cipher needs. Enciphering cleans the text to UTF-8, runs the block scheme
 * with the public exponent and writes the bytes over the alphabet. Deciphering reverses these
 * steps with the private exponent. Each call builds its own Montgomery context.
 */
#include "core/crypt/qn_crypt.h"

#include "core/crypt/cipher_key.h"
#include "core/crypt/qn_fgint.h"
#include "core/crypt/qn_fgint_rsa.h"
#include "platform/base/text.h"

namespace wd::core {
namespace {

constexpr DecimalNumber kModulus = DecimalTextToNumber(kCipherModulus);
constexpr DecimalNumber kPublicExponent = DecimalTextToNumber(kCipherPublicExponent);
constexpr DecimalNumber kPrivateExponent = DecimalTextToNumber(kCipherPrivateExponent);

// TMontgomery throws at run time for an even modulus, so this check moves that failure into the
// build.
static_assert(!kModulus.negative && BitLength(kModulus.magnitude) == 99 &&
                  (kModulus.magnitude & 1) == 1,
              "the modulus is an odd number of 99 bits");
static_assert(!kPublicExponent.negative && kPublicExponent.magnitude == 65537);
static_assert(!kPrivateExponent.negative && BitLength(kPrivateExponent.magnitude) == 98);

constexpr bool IsFileNameSafeAlphabet(std::string_view alphabet) {
  if (alphabet.size() != 64) return false;
  for (size_t i = 0; i < alphabet.size(); ++i) {
    const char c = alphabet[i];
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    // A repeat of c later in the alphabet fails here, so each character decodes to exactly one
    // 6-bit value.
    if (!allowed || alphabet.find(c, i + 1) != std::string_view::npos) return false;
  }
  return true;
}
static_assert(IsFileNameSafeAlphabet(kCipherAlphabet),
              "the alphabet is 64 distinct characters of A-Z a-z 0-9 - _");

}  // namespace

std::string TQNCrypt::enCryptStr(std::string_view str) {
  const TMontgomery modulus(kModulus.magnitude);
  const std::string plain = base::ToValidUtf8(str);
  return BytesToBase64Text(RsaEncryptBytes(plain, kPublicExponent.magnitude, modulus),
                           kCipherAlphabet);
}

std::string TQNCrypt::deCryptStr(std::string_view str) {
  const TMontgomery modulus(kModulus.magnitude);
  // The text's bytes are read as they are: the alphabet is ASCII, and turning text into UTF-8
  // keeps every ASCII byte in place and makes no new ones.
  const std::string cipher = Base64TextToBytes(str, kCipherAlphabet);
  return base::ToValidUtf8(RsaDecryptBytes(cipher, kPrivateExponent.magnitude, modulus));
}

}  // namespace wd::core
