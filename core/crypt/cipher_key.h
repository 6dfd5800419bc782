// Key pair and alphabet of the item-store string cipher, made once by tools/cipher_keygen.py.
// Every stored item file depends on these values: never change them, and never log them.
#pragma once

namespace wd::core {

// Modulus n (99 bits, odd), public exponent e and private exponent d (98 bits), as decimal texts.
inline constexpr char kCipherModulus[] = "521685015301885788601399907377";
inline constexpr char kCipherPublicExponent[] = "65537";
inline constexpr char kCipherPrivateExponent[] = "197390081109825733075811217233";

// The 64 characters of the cipher text, value 0 first. All of them may stand in a file name.
inline constexpr char kCipherAlphabet[] =
    "XVOz_rZ-SDPw1GBRNmFf78evETdhqnKi63lJaH0o4tuUx9LWYcgbIpA2QsCM5ykj";

}  // namespace wd::core
