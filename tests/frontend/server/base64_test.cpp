// Dropped images arrive as base64 in JSON: exact base64 only, with or without a data: prefix.
#include <gtest/gtest.h>

#include "frontend/server/base64.h"

namespace {

struct Base64Case {
  const char* text;
  bool ok;
  const char* bytes;
};

TEST(Base64, ExactBase64Only) {
  const Base64Case cases[] = {
      {"", true, ""},
      {"aGk=", true, "hi"},
      {"aGkh", true, "hi!"},
      {"aA==", true, "h"},
      {"data:image/png;base64,aGkh", true, "hi!"},
      {"aGk", false, ""},       // not a multiple of four
      {"aG=k", false, ""},      // data after padding
      {"a===", false, ""},
      {"aGk=aGk=", false, ""},  // padding before the end
      {"aG k", false, ""},
      {"data:,", false, ""},    // a data: URL without ";base64"
      {"data:;base64", false, ""},
      {"data:text/plain,aGkh", false, ""},
  };
  for (const Base64Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> out;
    EXPECT_EQ(trimvex_ui::decode_base64(c.text, out), c.ok);
    if (c.ok) {
      EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes);
    }
  }
}

}  // namespace
