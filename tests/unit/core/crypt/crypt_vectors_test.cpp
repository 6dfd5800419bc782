// Golden vectors from tools/cipher_vectors.py, an independent model of the cipher.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/crypt/cipher_key.h"
#include "core/crypt/qn_crypt.h"
#include "core/crypt/qn_fgint.h"
#include "core/crypt/qn_fgint_rsa.h"
#include "platform/base/text.h"

namespace {

using wd::core::TQNCrypt;

// One parsed line of the vector file, keeping its line number so a failing case can be found.
struct Vector {
  int line = 0;
  // For 'E' lines both fields stay as read, except that the plain text is hex-decoded.
  char kind = 0;  // 'E': plain and cipher text; 'D': cipher-text bytes and deciphered bytes
  std::string first;
  std::string second;
};

// Takes two hex digits per byte, so "4142" gives "AB". A trailing odd digit is dropped.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Counts every line, including blank lines and '#' comments, so a vector's line matches its place
// in the file. A missing file reads as no lines at all.
std::vector<Vector> ReadVectors() {
  std::ifstream in(WD_TEST_DATA_DIR "/cipher_vectors.txt");
  std::vector<Vector> vectors;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    Vector v;
    v.line = number;
    std::istringstream fields(line);
    std::string kind;
    std::getline(fields, kind, '\t');
    std::getline(fields, v.first, '\t');
    std::getline(fields, v.second, '\t');
    // A kind field longer than one character becomes '?', which SetUp rejects.
    v.kind = kind.size() == 1 ? kind[0] : '?';
    v.first = FromHex(v.first);
    // Only 'D' lines hold the deciphered result as hex. For 'E' lines the second field is the
    // cipher text exactly as written.
    if (v.kind == 'D') v.second = FromHex(v.second);
    vectors.push_back(v);
  }
  return vectors;
}

class CipherVectors : public ::testing::Test {
 protected:
  void SetUp() override {
    vectors_ = ReadVectors();
    // Stops the test before its body runs, so a missing or empty file cannot pass by checking
    // nothing.
    ASSERT_FALSE(vectors_.empty()) << "no vectors in " WD_TEST_DATA_DIR "/cipher_vectors.txt";
    for (const Vector& v : vectors_) ASSERT_TRUE(v.kind == 'E' || v.kind == 'D') << v.line;
  }
  std::vector<Vector> vectors_;
};

TEST_F(CipherVectors, EncipherAndDecipherAsTheModel) {
  for (const Vector& v : vectors_) {
    if (v.kind != 'E') continue;
    SCOPED_TRACE(v.line);
    // Checks both directions, so each 'E' line is also a round trip.
    EXPECT_EQ(TQNCrypt::enCryptStr(v.first), v.second);
    EXPECT_EQ(TQNCrypt::deCryptStr(v.second), v.first);
  }
}

TEST_F(CipherVectors, GarbageDeciphersAsTheModel) {
  using namespace wd::core;
  // The decipher below is built by hand from the key texts, so the raw bytes can be checked before
  // deCryptStr repairs them.
  const TMontgomery modulus(DecimalTextToNumber(kCipherModulus).magnitude);
  const Uint128 d = DecimalTextToNumber(kCipherPrivateExponent).magnitude;
  for (const Vector& v : vectors_) {
    if (v.kind != 'D') continue;
    SCOPED_TRACE(v.line);
    // The model gives the bytes before the UTF-8 repair.
    EXPECT_EQ(RsaDecryptBytes(Base64TextToBytes(v.first, kCipherAlphabet), d, modulus), v.second);
    // deCryptStr must give the model's bytes after ToValidUtf8, even when they are not valid text.
    EXPECT_EQ(TQNCrypt::deCryptStr(v.first), wd::base::ToValidUtf8(v.second));
  }
}

}  // namespace
