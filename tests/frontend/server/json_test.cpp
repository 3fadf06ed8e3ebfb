// The JSON reader takes strict JSON only, within its limits, and file names of any bytes travel
// through the writer and back unchanged.
#include <gtest/gtest.h>

#include "frontend/server/json.h"

using trimvex_ui::Json;

namespace {

struct ParseCase {
  const char* text;
  bool ok;
};

TEST(Json, StrictJsonOnly) {
  const ParseCase cases[] = {
      {"{}", true},
      {" {\"a\": [1, -2.5e3, true, false, null, \"x\"]} ", true},
      {"\"\\u00e9\\ud83d\\ude00\"", true},
      {"\"\xc3\xa9\"", true},
      {"", false},
      {"{", false},
      {"{\"a\":1,}", false},
      {"[1,]", false},
      {"{\"a\":1}x", false},
      {"{'a':1}", false},
      {"{\"a\":01}", false},
      {"{\"a\":1.}", false},
      {"{\"a\":.5}", false},
      {"{\"a\":+1}", false},
      {"{\"a\":NaN}", false},
      {"{\"a\":1e999}", false},
      {"{\"a\":1,\"a\":2}", false},  // a name twice
      {"\"a\tb\"", false},           // a raw control character
      {"\"\\x41\"", false},
      {"\"\\u12\"", false},
      {"\"\xc0\xaf\"", false},          // an overlong form
      {"\"\xed\xa0\x80\"", false},      // a surrogate written as UTF-8
      {"\"\xf4\x90\x80\x80\"", false},  // above U+10FFFF
      {"\"\xff\"", false},
      {"\xef\xbb\xbf{}", false},  // a byte-order mark
      {"tru", false},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    Json j;
    std::string error;
    EXPECT_EQ(trimvex_ui::parse_json(c.text, j, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(Json, LimitsHold) {
  Json j;
  std::string error;
  trimvex_ui::JsonLimits limits;
  limits.max_depth = 8;
  EXPECT_TRUE(trimvex_ui::parse_json(std::string(8, '[') + std::string(8, ']'), j, error, limits));
  EXPECT_FALSE(trimvex_ui::parse_json(std::string(9, '[') + std::string(9, ']'), j, error, limits));
  // Deep nesting from outside never reaches the stack's end.
  EXPECT_FALSE(trimvex_ui::parse_json(std::string(100000, '['), j, error));
  limits = trimvex_ui::JsonLimits();
  limits.max_bytes = 10;
  EXPECT_FALSE(trimvex_ui::parse_json("[1,2,3,4,5,6]", j, error, limits));
  limits = trimvex_ui::JsonLimits();
  limits.max_values = 3;
  EXPECT_FALSE(trimvex_ui::parse_json("[1,2,3]", j, error, limits));
  int64_t v = 0;
  ASSERT_TRUE(trimvex_ui::parse_json("[5, 2.5, 1e300, -3]", j, error));
  EXPECT_TRUE(j.items()[0].as_integer(0, 10, v));
  EXPECT_EQ(v, 5);
  EXPECT_FALSE(j.items()[1].as_integer(0, 10, v));
  EXPECT_FALSE(j.items()[2].as_integer(0, int64_t(1) << 62, v));
  EXPECT_FALSE(j.items()[3].as_integer(0, 10, v));
}

TEST(Json, WrittenTextReadsBackTheSame) {
  const std::string texts[] = {"plain", "quote \" backslash \\ slash /", std::string("nul \0 and \x1f", 12),
                               "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", "line\nbreak\ttab"};
  for (const std::string& t : texts) {
    std::string out;
    trimvex_ui::append_json_string(out, t);
    Json j;
    std::string error;
    ASSERT_TRUE(trimvex_ui::parse_json(out, j, error)) << out;
    EXPECT_EQ(j.as_string(), t);
  }
  std::string number;
  trimvex_ui::append_json_number(number, 0.1);
  Json j;
  std::string error;
  ASSERT_TRUE(trimvex_ui::parse_json(number, j, error));
  EXPECT_EQ(j.as_number(), 0.1);
}

#ifndef _WIN32
// A POSIX name may hold any byte: what is not UTF-8 goes to the page as escapes of lone surrogates
// and comes back as the same bytes.
TEST(Json, NamesThatAreNotUtf8ComeBackAsTheSameBytes) {
  const std::string names[] = {"caf\xe9.png", "\xed\xa0\x80.jpg", "\xff\xfe", "ok \xc3\xa9.png"};
  for (const std::string& name : names) {
    std::string out;
    trimvex_ui::append_json_string(out, name);
    Json j;
    std::string error, path;
    ASSERT_TRUE(trimvex_ui::parse_json(out, j, error)) << out;
    ASSERT_TRUE(trimvex_ui::path_from_json(j.as_string(), path));
    EXPECT_EQ(path, name) << out;
  }
  std::string path;
  Json j;
  std::string error;
  EXPECT_FALSE(trimvex_ui::parse_json("\"\\ud800\"", j, error));  // no byte of a POSIX name
  EXPECT_FALSE(trimvex_ui::path_from_json(std::string("a\0b", 3), path));
}
#endif

}  // namespace
