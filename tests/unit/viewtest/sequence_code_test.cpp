#include "viewtest/sequence_code.h"

#include <gtest/gtest.h>

#include <string>

namespace wd::viewtest {
namespace {

struct SequenceCase {
  std::string text;
  std::string next;
};

TEST(NextSequenceCode, StepsWidthFiveCodes) {
  const SequenceCase cases[] = {
      {"", "00001"},
      {"ABC", "00ABD"},
      {"0000H", "0000J"},
      {"0000N", "0000P"},
      {"00009", "0000A"},
      {"0000Z", "00010"},
      {"ZZZZZ", "00000"},
      {"ABCDEFG", "ABCDF"},
      {"abc", "00000"},
      {"0000I", "00000"},
      // The default address.
      {"http://127.0.0.1:8080/plmwebserver/static/NewFile.html", "00000"},
  };
  for (const SequenceCase& c : cases) EXPECT_EQ(NextSequenceCode(c.text, 5), c.next) << c.text;
}

TEST(NextSequenceCode, SymbolsAreDigitsAndLettersWithoutIAndO) {
  std::string symbols;
  for (int c = 0; c < 256; ++c)
    if (IsSequenceChar(static_cast<char>(c))) symbols += static_cast<char>(c);
  EXPECT_EQ(symbols, "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ");
  // Stepping a one-symbol code walks every symbol in order and wraps.
  std::string walked, code = "0";
  // With 34 symbols, 34 steps from "0" visit each symbol once and wrap back to "0".
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    walked += code;
    code = NextSequenceCode(code, 1);
  }
  EXPECT_EQ(walked, symbols);
  EXPECT_EQ(code, "0");
}

}  // namespace
}  // namespace wd::viewtest
