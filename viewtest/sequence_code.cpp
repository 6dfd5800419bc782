/*
 * Advances a fixed-width code through 34 symbols like an odometer: the text is padded with leading
 * "0" or cut to the width, checked symbol by symbol, then stepped from the last symbol leftward
 * while carries last.
 */
#include "viewtest/sequence_code.h"

namespace wd::viewtest {

bool IsSequenceChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z' && c != 'I' && c != 'O');
}

bool IsSequenceCode(const std::string& code) {
  for (char c : code)
    if (!IsSequenceChar(c)) return false;
  return true;
}

char StepSequenceChar(char c, bool& carry) {
  carry = false;
  switch (c) {
    case '9':
      return 'A';
    case 'Z':
      carry = true;
      return '0';
    // "H" and "N" jump over "I" and "O", keeping every result valid.
    case 'H':
      return 'J';
    case 'N':
      return 'P';
    default:
      return static_cast<char>(c + 1);
  }
}

std::string NextSequenceCode(const std::string& text, int width) {
  if (width <= 0) return {};
  const auto size = static_cast<std::size_t>(width);
  std::string code =
      text.size() < size ? std::string(size - text.size(), '0') + text : text.substr(0, size);
  if (!IsSequenceCode(code)) return std::string(size, '0');
  // For example, "0Z" gives "10", and "ZZ" wraps to "00".
  for (std::size_t i = code.size(); i-- > 0;) {
    bool carry = false;
    code[i] = StepSequenceChar(code[i], carry);
    if (!carry) break;
  }
  return code;
}

}  // namespace wd::viewtest
