// A small, strict JSON reader and writer for the front end's requests and answers. Requests come
// from outside, so the reader bounds what it takes: the text's size, the nesting depth, the
// number of values, and numbers to finite doubles; text must be well-formed UTF-8.
//
// Strings hold UTF-8. File names need not be: a POSIX name may hold any byte, a Windows name a
// lone UTF-16 surrogate (which the platform layer carries as its three-byte form). The writer
// turns a byte that is not part of UTF-8 into the escape of a lone surrogate U+DC80..U+DCFF, a
// Windows lone surrogate into its own escape, and the reader takes such escapes back, so that a
// name sent to the page comes back as the same bytes. On POSIX any other lone surrogate escape is
// refused (no name holds one).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace trimvex_ui {

class Json {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  using Members = std::vector<std::pair<std::string, Json>>;

  Json() = default;
  static Json boolean(bool value);
  static Json number(double value);
  static Json string(std::string value);
  static Json array();
  static Json object();

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::kNull; }
  bool is_bool() const { return type_ == Type::kBool; }
  bool is_number() const { return type_ == Type::kNumber; }
  bool is_string() const { return type_ == Type::kString; }
  bool is_array() const { return type_ == Type::kArray; }
  bool is_object() const { return type_ == Type::kObject; }

  bool as_bool() const { return bool_; }
  double as_number() const { return number_; }
  const std::string& as_string() const { return string_; }
  const std::vector<Json>& items() const { return items_; }
  const Members& members() const { return members_; }

  // A whole number within [low, high]: false for anything else (a fraction, another type).
  bool as_integer(int64_t low, int64_t high, int64_t& out) const;
  // The member of that name, or nullptr (also when this is no object).
  const Json* find(const std::string& key) const;

  void push(Json value) { items_.push_back(std::move(value)); }
  // Sets a member, replacing one of that name.
  void set(std::string key, Json value);
  // Appends a member; the caller knows the name is new.
  void append(std::string key, Json value) { members_.emplace_back(std::move(key), std::move(value)); }

 private:
  Type type_ = Type::kNull;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<Json> items_;
  Members members_;
};

struct JsonLimits {
  size_t max_bytes = 1 << 20;
  int max_depth = 32;
  size_t max_values = 200000;
};

// Parses a whole text (one value, white space around it allowed). False with the reason (and its
// byte offset) when the text is not strict JSON or goes past the limits; duplicate member names
// are refused too.
bool parse_json(const std::string& text, Json& out, std::string& error, const JsonLimits& limits = JsonLimits());

// Appends a JSON string literal for text (see the header comment for bytes outside UTF-8).
void append_json_string(std::string& out, const std::string& text);

// A number as JSON: integers exactly, others with enough digits to read back the same double;
// a value that is not finite is written as null.
void append_json_number(std::string& out, double value);

std::string to_json(const Json& value);

// A string read from a request as a path of this system; false when it holds what no path can (a
// NUL).
bool path_from_json(const std::string& text, std::string& path);

// Builds an answer piece by piece without a tree: commas and nesting are kept here.
class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(const char* name);
  JsonWriter& value(const std::string& text);
  JsonWriter& value(const char* text);
  JsonWriter& value(bool flag);
  JsonWriter& value(double number);
  JsonWriter& value(int number) { return value(double(number)); }
  JsonWriter& value(unsigned number) { return value(double(number)); }
  JsonWriter& value(int64_t number) { return value(double(number)); }
  JsonWriter& value(uint64_t number) { return value(double(number)); }
  JsonWriter& null();
  // A value already written as JSON text.
  JsonWriter& raw(const std::string& json);
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  std::string out_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  bool after_key_ = false;
};

}  // namespace trimvex_ui
