// The block scheme of the string cipher: RSA over blocks of a bit string that starts with the
// marker "111", and the text form (base 64 over an alphabet of our own).
//
// Thread rules: no state; every function may run on any thread at once.
#pragma once

#include <string>
#include <string_view>

#include "core/crypt/qn_fgint.h"

namespace wd::core {

// Enciphers a byte string with (exponent, modulus): plain blocks of L - 1 bits, cipher blocks
// of L bits, L being the bit length of the modulus.
std::string RsaEncryptBytes(std::string_view bytes, Uint128 exponent, const TMontgomery& modulus);

// The inverse of RsaEncryptBytes under the private exponent. Any input gives some result:
// blocks of n or more are reduced modulo n, and no marker gives the empty string.
std::string RsaDecryptBytes(std::string_view bytes, Uint128 exponent, const TMontgomery& modulus);

// The text form: 6 bits per character of the 64-character alphabet, the last group filled
// with zero bits on the right, no padding character.
std::string BytesToBase64Text(std::string_view bytes, std::string_view alphabet);

// Reads the text form: bytes that are not alphabet characters are skipped, and a rest of fewer
// than 8 bits at the end is dropped.
std::string Base64TextToBytes(std::string_view text, std::string_view alphabet);

}  // namespace wd::core
