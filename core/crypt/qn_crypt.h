// The string cipher of the item store: RSA with one fixed key pair over the bits of the text,
// written as text over a 64-character alphabet that may stand in file names. Deterministic: one
// text always gives the same cipher text, so a stored key can be found by enciphering it again.
//
// Thread rules: no state; both functions may run on any thread, in any process, at once.
#pragma once

#include <string>
#include <string_view>

namespace wd::core {

class TQNCrypt {
 public:
  TQNCrypt() = delete;

  // The cipher text of str (UTF-8; malformed sequences become U+FFFD first). Never empty.
  static std::string enCryptStr(std::string_view str);

  // The plain text of a cipher text, as UTF-8 (malformed results become U+FFFD). Never fails:
  // bytes outside the alphabet (a trailing line break, say) are skipped, and a text that is no
  // cipher text gives whatever its blocks decipher to, often the empty text.
  static std::string deCryptStr(std::string_view str);
};

}  // namespace wd::core
