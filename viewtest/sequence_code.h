// A fixed-width code whose 34 symbols are "0" to "9", then "A" to "Z" without "I" and "O",
// and the step to its next value.
#pragma once

#include <string>

namespace wd::viewtest {

bool IsSequenceChar(char c);
bool IsSequenceCode(const std::string& code);
// The next symbol; "Z" gives "0" and sets `carry`.
char StepSequenceChar(char c, bool& carry);
// `text` padded with leading "0" or cut to `width`, then stepped by one from the last symbol
// (a carry out of the first is dropped); `width` "0" characters when a symbol is not valid.
std::string NextSequenceCode(const std::string& text, int width);

}  // namespace wd::viewtest
