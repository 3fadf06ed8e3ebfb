/*
 * Searches XMP text for what it says about media stored along with a picture: a container
 * directory with item lengths, a gain map, a micro-video offset. This is plain text search, not
 * XML parsing: prefixes_of finds the prefixes bound to a namespace, then find_element and property
 * look for names with those prefixes inside a window of the text. read_motion_photo_xmp joins the
 * packets into one local string that the views point into, so only flags and numbers may go into
 * the result.
 */
#include "core/engine/motion_photo_xmp.h"

#include <algorithm>
#include <optional>
#include <string>

namespace {

constexpr std::string_view kCameraNamespace = "http://ns.google.com/photos/1.0/camera/";
constexpr std::string_view kContainerNamespace = "http://ns.google.com/photos/1.0/container/";
constexpr std::string_view kItemNamespace = "http://ns.google.com/photos/1.0/container/item/";
constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kGainMapNamespace = "http://ns.adobe.com/hdr-gain-map/1.0/";

constexpr size_t kMostPrefixes = 4;
constexpr size_t kLongestPrefix = 64;
// A motion photo lists a handful of items; a directory of more is not followed.
constexpr size_t kMostItems = 256;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The prefixes the packet binds to the namespace URI ("xmlns:P="URI""), in order of appearance.
std::vector<std::string> prefixes_of(std::string_view text, std::string_view uri) {
  std::vector<std::string> found;
  constexpr std::string_view kDeclaration = "xmlns:";
  size_t next = 0;
  for (size_t at = text.find(kDeclaration); at != std::string_view::npos; at = text.find(kDeclaration, next)) {
    // After a malformed declaration the search resumes one character further on; a well-formed one
    // moves next past its closing quote.
    next = at + 1;
    const size_t name_start = at + kDeclaration.size();
    size_t name_end = name_start;
    // The scan stops at 65 characters, one past the limit, so an overlong name is recognised
    // without reading all of it.
    while (name_end < text.size() && name_end - name_start <= kLongestPrefix && text[name_end] != '=' &&
           !is_space(text[name_end]))
      ++name_end;
    if (name_end - name_start > kLongestPrefix) continue;
    size_t quote = name_end;
    while (quote < text.size() && (is_space(text[quote]) || text[quote] == '=')) ++quote;
    if (quote >= text.size() || (text[quote] != '"' && text[quote] != '\'')) continue;
    const size_t value_end = text.find(text[quote], quote + 1);
    // An unclosed quote ends the search, and the prefixes found so far stand.
    if (value_end == std::string_view::npos) break;
    next = value_end + 1;  // a declaration's value is not searched again
    if (text.substr(quote + 1, value_end - quote - 1) != uri || name_end == name_start) continue;
    const std::string prefix(text.substr(name_start, name_end - name_start));
    if (std::find(found.begin(), found.end(), prefix) == found.end()) found.push_back(prefix);
    // Each prefix costs a pass over the packet below; real packets bind a namespace once or twice.
    if (found.size() == kMostPrefixes) break;
  }
  return found;
}

// Where "<P:name" starts an element in [from, to), for any of the prefixes; npos when nowhere.
size_t find_element(std::string_view whole, const std::vector<std::string>& prefixes, std::string_view name,
                    size_t from, size_t to) {
  const std::string_view text = whole.substr(0, to);  // no search runs past the window
  size_t best = std::string_view::npos;
  for (const std::string& prefix : prefixes) {
    const std::string open = "<" + prefix + ":" + std::string(name);
    for (size_t at = text.find(open, from); at != std::string_view::npos && at < to; at = text.find(open, at + 1)) {
      const size_t after = at + open.size();
      // The name must end here, so that a search for "li" does not stop at "<rdf:list".
      if (after < text.size() && (is_space(text[after]) || text[after] == '>' || text[after] == '/')) {
        if (at < best) best = at;
        break;
      }
    }
  }
  return best;
}

// The value of property P:name in [from, to): an attribute (P:name="v") or an element
// (<P:name>v</P:name>), whichever comes first.
std::optional<std::string_view> property(std::string_view whole, const std::vector<std::string>& prefixes,
                                         std::string_view name, size_t from, size_t to) {
  const std::string_view text = whole.substr(0, to);  // no search runs past the window
  std::optional<std::string_view> value;
  size_t value_at = std::string_view::npos;
  for (const std::string& prefix : prefixes) {
    const std::string qualified = prefix + ":" + std::string(name);
    // value_at is the earliest hit so far, so a later prefix wins only with an occurrence in front
    // of it.
    for (size_t at = text.find(qualified, from); at != std::string_view::npos && at < to && at < value_at;
         at = text.find(qualified, at + 1)) {
      // The character in front must start a name, otherwise "Item:Length" would also match inside
      // "MyItem:Length".
      if (at == 0 || !(is_space(text[at - 1]) || text[at - 1] == '<')) continue;
      size_t after = at + qualified.size();
      while (after < to && is_space(text[after])) ++after;
      if (after >= to) break;
      // A longer name fails both this test and the next: in a search for MicroVideo, the hit
      // inside MicroVideoOffset is followed by "O", so the loop moves on.
      if (text[at - 1] != '<' && text[after] == '=') {
        size_t quote = after + 1;
        while (quote < to && is_space(text[quote])) ++quote;
        if (quote >= to || (text[quote] != '"' && text[quote] != '\'')) continue;
        // Without a closing quote here, no later occurrence has one either.
        const size_t end = text.find(text[quote], quote + 1);
        if (end == std::string_view::npos) break;
        value = text.substr(quote + 1, end - quote - 1);
        value_at = at;
        break;
      }
      // An element counts only without attributes, and its value is the text up to the next "<",
      // whatever tag that opens.
      if (text[at - 1] == '<' && text[after] == '>') {
        const size_t end = text.find('<', after + 1);
        if (end == std::string_view::npos) break;
        value = text.substr(after + 1, end - after - 1);
        value_at = at;
        break;
      }
    }
  }
  return value;
}

// A decimal count of bytes; anything else (signs, fractions, absurd sizes) is no count.
std::optional<uint64_t> byte_count(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view t = *text;
  while (!t.empty() && is_space(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
  if (t.empty() || t.size() > 15) return std::nullopt;  // a petabyte is more than any file holds
  uint64_t value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint64_t(c - '0');
  }
  return value;
}

// Adds up the bytes that the directory's items claim. Any early return leaves directory_usable and
// directory_bytes untouched, though has_directory and gain_map may already be set, so the sum
// means something only together with directory_usable.
void read_directory(std::string_view text, MotionPhotoXmp& facts) {
  const std::vector<std::string> containers = prefixes_of(text, kContainerNamespace);
  const size_t start = find_element(text, containers, "Directory", 0, text.size());
  if (start == std::string_view::npos) return;
  facts.has_directory = true;
  size_t end = std::string_view::npos;
  // Takes the nearest closing tag among the prefixes; npos is the largest size_t, so a prefix
  // without one never wins the minimum.
  for (const std::string& prefix : containers) end = std::min(end, text.find("</" + prefix + ":Directory", start));
  if (end == std::string_view::npos) return;

  std::vector<std::string> rdf = prefixes_of(text, kRdfNamespace);
  // A packet that does not declare the namespace is still searched with the customary prefix.
  if (rdf.empty()) rdf.push_back("rdf");
  std::vector<std::string> item = prefixes_of(text, kItemNamespace);
  if (item.empty()) item.push_back("Item");

  std::vector<size_t> items;
  for (size_t at = find_element(text, rdf, "li", start, end); at != std::string_view::npos;
       at = find_element(text, rdf, "li", at + 1, end)) {
    items.push_back(at);
    // Too many items abandon the directory altogether, because a sum over part of them would be
    // wrong.
    if (items.size() > kMostItems) return;
  }
  // The first item is the primary image, so a single item describes nothing that follows it.
  if (items.size() < 2) return;
  uint64_t total = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const size_t from = items[i];
    // An item's window runs to the next "li", or to the closing tag for the last one, so a
    // property missing from one item is not taken from its neighbour.
    const size_t to = i + 1 < items.size() ? items[i + 1] : end;
    const std::optional<std::string_view> semantic = property(text, item, "Semantic", from, to);
    const std::optional<std::string_view> mime = property(text, item, "Mime", from, to);
    const std::optional<std::string_view> padding_text = property(text, item, "Padding", from, to);
    uint64_t padding = 0;
    if (padding_text) {
      const std::optional<uint64_t> p = byte_count(padding_text);
      // Padding may be absent and then counts as 0, but an unreadable value makes the sum
      // unknowable.
      if (!p) return;
      padding = *p;
    }
    if (semantic && *semantic == "GainMap") facts.gain_map = true;
    if (i == 0) {
      // For example, a primary padding of 8, then lengths of 1000 and 5000 without padding, give a
      // total of 6008.
      total = padding;  // the primary image's own length is the image itself
      continue;
    }
    const std::optional<uint64_t> length = byte_count(property(text, item, "Length", from, to));
    if (!length || *length == 0) return;
    // This cannot overflow: byte_count allows 15 digits, so 256 items of length plus padding stay
    // below 5.2e17.
    total += *length + padding;
    if ((semantic && *semantic == "MotionPhoto") || (mime && mime->substr(0, 6) == "video/")) facts.video_item = true;
  }
  facts.directory_usable = true;
  facts.directory_bytes = total;
}

}  // namespace

MotionPhotoXmp read_motion_photo_xmp(const std::vector<std::string_view>& packets) {
  MotionPhotoXmp facts;
  std::string joined;
  // The pieces are joined without a separator, because an extended packet may be cut in the middle
  // of a tag or value.
  for (std::string_view p : packets) joined.append(p.data(), p.size());
  const std::string_view text = joined;

  read_directory(text, facts);
  // Declaring the namespace is enough here; no property of it has to be present.
  if (!prefixes_of(text, kGainMapNamespace).empty()) facts.gain_map = true;

  const std::vector<std::string> camera = prefixes_of(text, kCameraNamespace);
  const std::optional<std::string_view> micro_video = property(text, camera, "MicroVideo", 0, text.size());
  const std::optional<uint64_t> offset = byte_count(property(text, camera, "MicroVideoOffset", 0, text.size()));
  // Only an explicit MicroVideo of "0" cancels the offset; when the property is absent the offset
  // still counts.
  if (offset && !(micro_video && *micro_video == "0")) facts.micro_video_offset = *offset;
  return facts;
}
