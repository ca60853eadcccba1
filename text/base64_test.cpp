/*
 * Checks both encoders and both decoders against one table of known texts, then checks that the
 * decoders refuse each other's alphabet or fill.
 */
#include "text/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrin {
namespace {

// The test vectors of RFC 4648, in both alphabets, and back.
TEST(Base64, BothAlphabetsRoundTripTheStandardVectors) {
  struct Row {
    std::string bytes, standard, url;
  };
  // The lengths from 0 to 6 reach each size of last group; the final row's bits split into 62, 63,
  // 62, 63, the two symbols on which the alphabets differ.
  const std::vector<Row> rows = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(encodeBase64(r.bytes), r.standard) << r.bytes;
    EXPECT_EQ(encodeBase64URL(r.bytes), r.url) << r.bytes;
    EXPECT_EQ(decodeBase64(r.standard), r.bytes) << r.standard;
    EXPECT_EQ(decodeBase64URL(r.url), r.bytes) << r.url;
  }
  // Each decoder refuses the other's form.
  EXPECT_FALSE(decodeBase64URL("Zg=="));
  EXPECT_FALSE(decodeBase64URL("+/+/"));
  EXPECT_FALSE(decodeBase64("-_-_"));
}

}  // namespace
}  // namespace kavrin
