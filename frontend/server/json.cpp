/*
 * Reads JSON text into a tree of Json values and writes JSON back, either from such a tree or
 * piece by piece through JsonWriter. parse_json() checks the size and runs a Parser, which
 * descends recursively and stops at the first error. Both writing routes share
 * append_json_string() and append_json_number(), so they spell values alike. Strings may carry
 * file names that are not valid Unicode: the writer turns such bytes into lone surrogate escapes,
 * and the reader handles those per platform.
 */
#include "frontend/server/json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace trimvex_ui {

Json Json::boolean(bool value) {
  Json j;
  j.type_ = Type::kBool;
  j.bool_ = value;
  return j;
}

Json Json::number(double value) {
  Json j;
  j.type_ = Type::kNumber;
  j.number_ = value;
  return j;
}

Json Json::string(std::string value) {
  Json j;
  j.type_ = Type::kString;
  j.string_ = std::move(value);
  return j;
}

Json Json::array() {
  Json j;
  j.type_ = Type::kArray;
  return j;
}

Json Json::object() {
  Json j;
  j.type_ = Type::kObject;
  return j;
}

// Accepts whole numbers in the range, however they were spelled: 3.0 passes as 3 and 3.5 is
// refused. The negated comparison also turns away NaN, which fails both tests.
bool Json::as_integer(int64_t low, int64_t high, int64_t& out) const {
  if (type_ != Type::kNumber) return false;
  if (!(number_ >= double(low) && number_ <= double(high))) return false;
  if (std::floor(number_) != number_) return false;
  out = int64_t(number_);
  // Checked again as an integer because double(high) can round up. A high of 2^53 + 3 becomes 2^53
  // + 4 as a double, so that value passes the first test and is refused here.
  return out >= low && out <= high;
}

// A value that is not an object gives null just as a missing name does, so callers need one check.
// The pointer leads into this object and must not outlive it.
const Json* Json::find(const std::string& key) const {
  if (type_ != Type::kObject) return nullptr;
  for (const auto& m : members_)
    if (m.first == key) return &m.second;
  return nullptr;
}

// An existing name keeps its place and gets the new value; a new name goes to the end. Each call
// scans the members.
void Json::set(std::string key, Json value) {
  for (auto& m : members_)
    if (m.first == key) {
      m.second = std::move(value);
      return;
    }
  members_.emplace_back(std::move(key), std::move(value));
}

namespace {

// The three-byte form of a code point from U+0800 to U+FFFF, surrogates included (so a lone one
// can be carried as Windows names carry it).
void append_three(std::string& out, uint32_t cp) {
  out += char(0xE0 | (cp >> 12));
  out += char(0x80 | ((cp >> 6) & 0x3F));
  out += char(0x80 | (cp & 0x3F));
}

// The limits are where each length runs out of bits: U+00E9 takes two bytes, C3 A9, and U+1F600
// takes four, F0 9F 98 80. The parser passes at most U+10FFFF, the highest value a surrogate pair
// can make.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    append_three(out, cp);
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Length of the well-formed UTF-8 sequence at p (strict: no overlong forms, no surrogates, nothing
// above U+10FFFF), or 0.
size_t utf8_sequence(const unsigned char* p, size_t left) {
  // Needs at least one byte at p.
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  // The bound is tested before the byte is read, so a sequence cut off by the end of the text,
  // such as E2 82, gives 0 without reading past it.
  auto cont = [&](size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // a surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

#ifdef _WIN32
// A lone surrogate in its three-byte form (ED A0..BF xx), as Windows names are carried.
bool surrogate_form(const unsigned char* p, size_t left) {
  return left >= 3 && p[0] == 0xED && p[1] >= 0xA0 && p[1] <= 0xBF && (p[2] & 0xC0) == 0x80;
}
#endif

void append_escape(std::string& out, uint32_t unit) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 15];
}

// Serves one parse: the position, the value count and the error are not reset. It holds references
// to the text and the limits, so both must outlive it. A method that returns false has recorded a
// reason through fail(), and its callers pass the false straight up.
class Parser {
 public:
  Parser(const std::string& text, const JsonLimits& limits) : s_(text), limits_(limits) {}

  bool parse(Json& out, std::string& error) {
    skip_space();
    if (!value(out, 0)) {
      error = error_ + " at byte " + std::to_string(pos_);
      return false;
    }
    skip_space();
    // Anything after the first complete value is an error, which is also how "nullx" and "01" are
    // caught.
    if (pos_ != s_.size()) {
      error = "text after the value at byte " + std::to_string(pos_);
      return false;
    }
    return true;
  }

 private:
  bool fail(const char* why) {
    // The first reason is kept, being the one closest to the fault in the text.
    if (error_.empty()) error_ = why;
    return false;
  }
  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return s_[pos_]; }
  void skip_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }
  bool literal(const char* word) {
    const size_t n = std::strlen(word);
    // When fewer characters remain than the word has, compare() sees a shorter piece and reports a
    // difference, so a cut-off "tru" is refused without reading past the end.
    if (s_.compare(pos_, n, word) != 0) return fail("not a JSON value");
    pos_ += n;
    return true;
  }

  // Counts each value, containers included but member names not. Depth grows only on entering a
  // container: with a maximum depth of 1, [1] is accepted and [[1]] is not. On failure out may
  // hold part of a value.
  bool value(Json& out, int depth) {
    if (++values_ > limits_.max_values) return fail("too many values");
    if (at_end()) return fail("the text ends where a value should be");
    switch (peek()) {
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = Json::string(std::move(text));
        return true;
      }
      case 't':
        out = Json::boolean(true);
        return literal("true");
      case 'f':
        out = Json::boolean(false);
        return literal("false");
      case 'n':
        out = Json();
        return literal("null");
      default: return number(out);
    }
  }

  bool object(Json& out, int depth) {
    // Each level of nesting uses call stack, so this limit is what bounds the recursion.
    if (depth > limits_.max_depth) return fail("nested too deeply");
    ++pos_;
    out = Json::object();
    skip_space();
    if (!at_end() && peek() == '}') {
      ++pos_;
      return true;
    }
    std::unordered_set<std::string> names;
    for (;;) {
      skip_space();
      // After a comma the loop comes back here and wants a name, so a trailing comma as in
      // {"a":1,} is refused.
      if (at_end() || peek() != '"') return fail("a member name should be here");
      std::string key;
      if (!string(key)) return false;
      if (!names.insert(key).second) return fail("a member name given twice");
      skip_space();
      if (at_end() || peek() != ':') return fail("a colon should follow the member name");
      ++pos_;
      skip_space();
      Json member;
      if (!value(member, depth)) return false;
      // The set above has already shown the name to be new, so set() and its scan of the members
      // are not needed.
      out.append(std::move(key), std::move(member));
      skip_space();
      if (at_end()) return fail("the object is not closed");
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        return true;
      }
      return fail("a comma or a closing brace should be here");
    }
  }

  bool array(Json& out, int depth) {
    if (depth > limits_.max_depth) return fail("nested too deeply");
    ++pos_;
    out = Json::array();
    skip_space();
    if (!at_end() && peek() == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      skip_space();
      Json item;
      // After a comma a value must follow. In [1,] the closing bracket reaches number(), which
      // finds no digit and fails.
      if (!value(item, depth)) return false;
      out.push(std::move(item));
      skip_space();
      if (at_end()) return fail("the array is not closed");
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        return true;
      }
      return fail("a comma or a closing bracket should be here");
    }
  }

  bool hex4(uint32_t& unit) {
    // pos_ never passes the end of the text, so the subtraction cannot wrap round.
    if (s_.size() - pos_ < 4) return fail("a \\u escape needs four hex digits");
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[pos_++];
      unit <<= 4;
      if (c >= '0' && c <= '9') unit |= uint32_t(c - '0');
      else if (c >= 'a' && c <= 'f') unit |= uint32_t(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') unit |= uint32_t(c - 'A' + 10);
      else return fail("a \\u escape needs four hex digits");
    }
    return true;
  }

  // Decodes escapes and copies other text one checked UTF-8 sequence at a time. Starts on the
  // opening quote and ends just past the closing one.
  bool string(std::string& out) {
    ++pos_;  // the opening quote
    // Read as unsigned because char may be signed, and bytes from 0x80 up would then compare as
    // less than 0x20 and be taken for control characters.
    const auto* bytes = reinterpret_cast<const unsigned char*>(s_.data());
    for (;;) {
      if (at_end()) return fail("the string is not closed");
      const unsigned char c = bytes[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail("a control character in a string");
      if (c == '\\') {
        ++pos_;
        if (at_end()) return fail("the string is not closed");
        const char e = s_[pos_++];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            uint32_t unit = 0;
            if (!hex4(unit)) return false;
            // A high surrogate is joined to the next escape only if that is a low one. At the end
            // of the text compare() finds nothing to match, and the high one stands alone.
            if (unit >= 0xD800 && unit <= 0xDBFF && s_.compare(pos_, 2, "\\u") == 0) {
              const size_t keep = pos_;
              pos_ += 2;
              uint32_t low = 0;
              if (!hex4(low)) return false;
              if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                break;
              }
              pos_ = keep;  // not a pair: the high one stands alone
            }
            if (unit >= 0xD800 && unit <= 0xDFFF) {
#ifdef _WIN32
              append_utf8(out, unit);  // a lone surrogate keeps its three-byte form, as Windows names do
#else
              // The writer's escape of a byte outside UTF-8 gives that byte back; no other lone
              // surrogate is anything a POSIX name holds.
              if (unit < 0xDC80 || unit > 0xDCFF) return fail("a lone surrogate escape");
              out += char(unit & 0xFF);
#endif
              break;
            }
            append_utf8(out, unit);
            break;
          }
          default: return fail("an unknown escape in a string");
        }
        continue;
      }
      const size_t n = utf8_sequence(bytes + pos_, s_.size() - pos_);
      if (n == 0) return fail("a string that is not UTF-8");
      out.append(s_, pos_, n);
      pos_ += n;
    }
  }

  // Walks the JSON grammar by hand before converting, because from_chars alone would also take
  // forms JSON does not have, such as "inf", "nan" or "1." with no digits after the point.
  bool number(Json& out) {
    const size_t start = pos_;
    auto digits = [&]() {
      const size_t from = pos_;
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
      return pos_ > from;
    };
    if (!at_end() && peek() == '-') ++pos_;
    if (at_end()) return fail("not a JSON value");
    // A leading zero stands alone. In 01 the number ends after the 0, and the caller then refuses
    // the 1 that follows.
    if (peek() == '0') {
      ++pos_;
    } else if (!digits()) {
      return fail("not a JSON value");
    }
    if (!at_end() && peek() == '.') {
      ++pos_;
      if (!digits()) return fail("a fraction needs digits");
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (!digits()) return fail("an exponent needs digits");
    }
    // Counts the whole spelling, with sign, point and exponent.
    if (pos_ - start > 64) return fail("a number with too many digits");
    double value = 0;
    const auto got = std::from_chars(s_.data() + start, s_.data() + pos_, value);
    // from_chars ignores the locale, so the point is the decimal mark everywhere. A value too
    // large for a double, such as 1e999, is reported as out of range.
    if (got.ec != std::errc() || got.ptr != s_.data() + pos_ || !std::isfinite(value))
      return fail("a number out of range");
    out = Json::number(value);
    return true;
  }

  const std::string& s_;
  const JsonLimits& limits_;
  size_t pos_ = 0;
  size_t values_ = 0;
  std::string error_;
};

}  // namespace

bool parse_json(const std::string& text, Json& out, std::string& error, const JsonLimits& limits) {
  // Cleared first, so a value left from an earlier call does not survive a failure. After a failed
  // parse out may still hold a partial tree, so the return value must be checked.
  out = Json();
  if (text.size() > limits.max_bytes) {
    error = "the text is larger than " + std::to_string(limits.max_bytes) + " bytes";
    return false;
  }
  Parser parser(text, limits);
  return parser.parse(out, error);
}

// Appends text with its quotes. Valid UTF-8 passes through unescaped; quotes, backslashes, control
// characters and bytes that are not valid UTF-8 are escaped.
void append_json_string(std::string& out, const std::string& text) {
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      out += char(c);
      ++i;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      default: break;
    }
    if (c < 0x20) {
      append_escape(out, c);
      ++i;
      continue;
    }
    const size_t seq = utf8_sequence(p + i, n - i);
    if (seq > 0) {
      out.append(text, i, seq);
      i += seq;
      continue;
    }
#ifdef _WIN32
    if (surrogate_form(p + i, n - i)) {
      append_escape(out, (uint32_t(p[i] & 0x0F) << 12) | (uint32_t(p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
      i += 3;
      continue;
    }
#endif
    append_escape(out, 0xDC00 | c);  // a byte outside UTF-8
    ++i;
  }
  out += '"';
}

void append_json_number(std::string& out, double value) {
  // JSON has no spelling for infinity or NaN.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[40];
  // Whole numbers below 2^53 are printed as integers, because the shortest form of a double may
  // use an exponent: 100000 would come out as 1e+05. Negative zero is written as 0.
  if (std::floor(value) == value && std::fabs(value) < 9007199254740992.0) {
    const auto r = std::to_chars(buf, buf + sizeof buf, int64_t(value));
    out.append(buf, r.ptr);
    return;
  }
  // Without a precision, to_chars gives the shortest text that reads back as the same double,
  // which fits easily in the buffer.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

namespace {

// Recurses once per level of nesting, and writes members in the order they are stored, with no
// spaces.
void write_value(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::Type::kNull: out += "null"; break;
    case Json::Type::kBool: out += v.as_bool() ? "true" : "false"; break;
    case Json::Type::kNumber: append_json_number(out, v.as_number()); break;
    case Json::Type::kString: append_json_string(out, v.as_string()); break;
    case Json::Type::kArray: {
      out += '[';
      bool first = true;
      for (const Json& item : v.items()) {
        if (!first) out += ',';
        first = false;
        write_value(out, item);
      }
      out += ']';
      break;
    }
    case Json::Type::kObject: {
      out += '{';
      bool first = true;
      for (const auto& m : v.members()) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, m.first);
        out += ':';
        write_value(out, m.second);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string to_json(const Json& value) {
  std::string out;
  write_value(out, value);
  return out;
}

bool path_from_json(const std::string& text, std::string& path) {
  // The reader has already turned the writer's escapes back into the name's own bytes.
  if (text.find('\0') != std::string::npos) return false;
  path = text;
  return true;
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  // One flag for each open container, true until something is written in it, decides whether a
  // comma is due. The matching end call removes it, so begin and end calls must pair up.
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  first_.pop_back();
  return *this;
}

// Writes the comma between members itself and sets after_key_, so that the value that follows does
// not add another. Each key must be followed by exactly one value.
JsonWriter& JsonWriter::key(const char* name) {
  if (!first_.empty() && !first_.back()) out_ += ',';
  if (!first_.empty()) first_.back() = false;
  append_json_string(out_, name);
  out_ += ':';
  after_key_ = true;
  return *this;
}

// Comes first in whatever writes a value. After a key the comma is already settled; in an array it
// is written from the second item on; at the top level there is none.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::value(const std::string& text) {
  before_value();
  append_json_string(out_, text);
  return *this;
}

// Without this overload a string literal would go to the bool one, since C++ prefers converting a
// pointer to bool over building a std::string. text must not be null.
JsonWriter& JsonWriter::value(const char* text) { return value(std::string(text)); }

JsonWriter& JsonWriter::value(bool flag) {
  before_value();
  out_ += flag ? "true" : "false";
  return *this;
}

// Infinity and NaN come out as null, by way of append_json_number().
JsonWriter& JsonWriter::value(double number) {
  before_value();
  append_json_number(out_, number);
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}

// The text goes in as it stands, with only the comma handled, so it must be one complete JSON
// value or the whole output will not parse.
JsonWriter& JsonWriter::raw(const std::string& json) {
  before_value();
  out_ += json;
  return *this;
}

}  // namespace trimvex_ui
