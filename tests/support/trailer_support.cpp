/*
 * Builds JPEGs with extra data behind them in memory, along with two readers that look into the
 * result. The byte writers at the top feed the box, segment and trailer builders, and photo_jpeg
 * supplies the picture that the metadata segments go into. Metadata inside the picture states the
 * size of what follows it, so the fixtures that carry such metadata make the trailing part first
 * and the image second. Those numbers hold only while image and trailer are joined directly, as
 * whole() does. No state is shared, and the pixel and filler patterns depend only on the
 * arguments, so repeated calls use the same input bytes.
 */
#include "support/trailer_support.h"

#include <cstring>

namespace testsupport {
namespace {

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}
// Only the low 16 bits are kept, so a larger value is cut without notice.
void put_be16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
void put_le32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift <= 24; shift += 8) out.push_back(uint8_t(v >> shift));
}
void put_le16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
// A literal or char pointer turns into a string that ends at its first zero byte, so callers push
// a terminating zero themselves where the format needs one.
void append(std::vector<uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// The leading big-endian size counts its own four bytes and the four of the type, so type must be
// exactly four characters. The 20-byte brand payload of small_mp4 gives 28.
std::vector<uint8_t> box(const char* type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out;
  put_be32(out, uint32_t(8 + payload.size()));
  append(out, type);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

constexpr char kXmpNamespace[] = "http://ns.adobe.com/xap/1.0/";
constexpr char kExtendedXmpNamespace[] = "http://ns.adobe.com/xmp/extension/";

// Comparing the terminating zero as well keeps a longer name that merely starts with text from
// matching. The strict size test also guards memcmp and asks for at least one byte after the zero:
// the 28-character standard namespace needs 30 bytes of data.
bool begins_with(const std::vector<uint8_t>& data, const char* text) {
  const size_t n = std::strlen(text) + 1;  // with the terminating zero
  return data.size() > n && std::memcmp(data.data(), text, n) == 0;
}

}  // namespace

std::vector<uint8_t> small_mp4(size_t payload) {
  std::vector<uint8_t> brand;
  append(brand, "isom");
  put_be32(brand, 0x200);
  append(brand, "isomiso2mp41");
  std::vector<uint8_t> data(payload);
  // The i >> 8 term shifts the pattern by one every 256 bytes, so it does not simply repeat: byte
  // 0 is 0 and byte 256 is (1792 + 1) & 0xFF = 1.
  for (size_t i = 0; i < payload; ++i) data[i] = uint8_t((i * 7 + (i >> 8)) & 0xFF);
  std::vector<uint8_t> out = box("ftyp", brand);
  const std::vector<uint8_t> mdat = box("mdat", data);
  out.insert(out.end(), mdat.begin(), mdat.end());
  return out;
}

JpegSegment xmp_segment(const std::string& packet) {
  JpegSegment s;
  s.marker = 0xE1;
  append(s.data, kXmpNamespace);
  s.data.push_back(0);
  append(s.data, packet);
  return s;
}

std::string container_xmp(uint64_t video_length, uint64_t primary_padding) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "<rdf:Description rdf:about=\"\" xmlns:Camera=\"http://ns.google.com/photos/1.0/camera/\"\n"
         "  xmlns:Container=\"http://ns.google.com/photos/1.0/container/\"\n"
         "  xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\"\n"
         "  Camera:MotionPhoto=\"1\" Camera:MotionPhotoVersion=\"1\" Camera:MotionPhotoPresentationTimestampUs=\"0\">\n"
         "<Container:Directory><rdf:Seq>\n"
         "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"image/jpeg\" Item:Semantic=\"Primary\""
         " Item:Length=\"0\" Item:Padding=\"" + std::to_string(primary_padding) + "\"/></rdf:li>\n"
         "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"video/mp4\" Item:Semantic=\"MotionPhoto\""
         " Item:Length=\"" + std::to_string(video_length) + "\" Item:Padding=\"0\"/></rdf:li>\n"
         "</rdf:Seq></Container:Directory>\n</rdf:Description></rdf:RDF></x:xmpmeta>";
}

std::string micro_video_xmp(uint64_t offset) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "<rdf:Description rdf:about=\"\" xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\"\n"
         "  GCamera:MicroVideo=\"1\" GCamera:MicroVideoVersion=\"1\" GCamera:MicroVideoOffset=\"" +
         std::to_string(offset) + "\" GCamera:MicroVideoPresentationTimestampUs=\"0\"/>\n</rdf:RDF></x:xmpmeta>";
}

std::vector<uint8_t> photo_jpeg(const std::vector<JpegSegment>& segments, uint32_t seed) {
  JpegFixture f;
  f.width = 96;
  f.height = 64;
  f.quality = 95;
  f.samples.resize(size_t(f.width) * f.height * 3);
  // Unsigned arithmetic wraps, so the noise sequence is well defined and fixed by the seed.
  uint32_t noise = seed * 2654435761u + 1;
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t x = 0; x < f.width; ++x) {
      noise = noise * 1103515245u + 12345u;
      uint8_t* p = &f.samples[(size_t(y) * f.width + x) * 3];
      p[0] = uint8_t((x * 2 + y + seed * 30) & 0xFF);
      p[1] = uint8_t((y * 3 + seed * 40) & 0xFF);
      // The integer division comes first and makes steps of 20 every 8 pixels (x = 15 gives 20);
      // the noise adds 0 to 7 on top.
      p[2] = uint8_t((x / 8 * 20 + ((noise >> 16) & 7)) & 0xFF);
    }
  }
  f.segments = segments;
  return encode_jpeg(f);
}

std::vector<uint8_t> samsung_trailer(const std::vector<uint8_t>& video) {
  const std::string name = "MotionPhoto_Data";
  constexpr uint32_t kType = 0x0A30;
  std::vector<uint8_t> out = {0, 0};
  put_le16(out, kType);
  put_le32(out, uint32_t(name.size()));
  append(out, name);
  out.insert(out.end(), video.begin(), video.end());
  // Taken before the directory is appended, so it covers the 8-byte record header, the 16-byte
  // name and the video. A 6036-byte video gives 6060.
  const uint32_t record = uint32_t(out.size());
  std::vector<uint8_t> directory;
  append(directory, "SEFH");
  put_le32(directory, 106);
  put_le32(directory, 1);
  directory.push_back(0);
  directory.push_back(0);
  put_le16(directory, kType);
  put_le32(directory, record);  // from the record's start forward to the directory
  // The same number serves as offset and as length because the single record ends exactly where
  // the directory begins.
  put_le32(directory, record);
  out.insert(out.end(), directory.begin(), directory.end());
  // Counts the 24 directory bytes from "SEFH" on, without this field or the closing "SEFT". A
  // reader can therefore start at the end of the file and step back to the directory.
  put_le32(out, uint32_t(directory.size()));
  append(out, "SEFT");
  return out;
}

// Works in two passes: the index goes in with its table zeroed, the picture is encoded, and the
// table is then overwritten in place. The first picture's own size is known only after encoding,
// and fixed-width fields keep the patch from changing it.
std::vector<uint8_t> mpo_first_picture(const std::vector<uint8_t>& second, const std::vector<JpegSegment>& extra,
                                       uint32_t seed) {
  // The index, big-endian: MP header, an IFD of three entries (version, picture count, entry
  // table), then the table of two 16-byte entries. Sizes and offsets are filled in below.
  constexpr size_t kTableAt = 8 + 2 + 3 * 12 + 4;  // from the MP header
  JpegSegment mpf;
  mpf.marker = 0xE2;
  append(mpf.data, "MPF");
  mpf.data.push_back(0);
  append(mpf.data, "MM");
  put_be16(mpf.data, 42);
  put_be32(mpf.data, 8);
  put_be16(mpf.data, 3);
  // Each IFD entry takes 12 bytes: tag, type, count and a four-byte value field. The four version
  // characters fit into that field directly.
  put_be16(mpf.data, 0xB000);
  put_be16(mpf.data, 7);
  put_be32(mpf.data, 4);
  append(mpf.data, "0100");
  put_be16(mpf.data, 0xB001);
  put_be16(mpf.data, 4);
  put_be32(mpf.data, 1);
  put_be32(mpf.data, 2);
  put_be16(mpf.data, 0xB002);
  put_be16(mpf.data, 7);
  put_be32(mpf.data, 32);
  // The 32-byte table is too big for the value field, so its offset from the MP header stands
  // here: 8 + 2 + 36 + 4 = 50.
  put_be32(mpf.data, uint32_t(kTableAt));
  put_be32(mpf.data, 0);  // no further IFD
  // Reserves the zeroed table, 4 + 50 + 32 = 86 bytes in all. The last four bytes of each table
  // entry are never patched and stay zero.
  mpf.data.resize(4 + kTableAt + 32, 0);

  std::vector<JpegSegment> segments = {mpf};
  segments.insert(segments.end(), extra.begin(), extra.end());
  std::vector<uint8_t> first = photo_jpeg(segments, seed);
  // Where the MP header landed: right after "MPF\0" in the APP2 segment.
  size_t header = 0;
  // The bound keeps the four compared bytes, i + 4 to i + 7, inside the picture. The marker and
  // the segment length take four bytes and "MPF" with its zero another four, hence header = i + 8.
  for (size_t i = 0; i + 8 < first.size(); ++i) {
    if (first[i] == 0xFF && first[i + 1] == 0xE2 && std::memcmp(&first[i + 4], "MPF", 4) == 0) {
      header = i + 8;
      break;
    }
  }
  // A found header is at least 8, so 0 can only mean that the index was not found; the caller then
  // gets an empty picture.
  if (header == 0) return {};
  // Writes big-endian to agree with the "MM" byte order declared in the header.
  auto put_at = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) first[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
  };
  const size_t table = header + kTableAt;
  put_at(table, 0x20030000);  // representative baseline primary picture
  put_at(table + 4, uint32_t(first.size()));
  put_at(table + 8, 0);
  put_at(table + 16, 0x00020002);  // a second picture of the multi-frame kind
  put_at(table + 20, uint32_t(second.size()));
  // Offsets count from the MP header, not from the start of the file, so the distance to the end
  // of this picture is where the second one starts.
  put_at(table + 24, uint32_t(first.size() - header));
  return first;
}

std::vector<uint8_t> TrailerFile::whole() const {
  std::vector<uint8_t> out = image;
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

TrailerFile google_motion_photo() {
  TrailerFile f;
  f.video = small_mp4(6000);
  f.image = photo_jpeg({xmp_segment(container_xmp(f.video.size()))});
  f.trailer = f.video;
  return f;
}

TrailerFile micro_video_photo() {
  TrailerFile f;
  f.video = small_mp4(6000);
  // The video is the last thing in the file, so its distance from the end equals its size.
  f.image = photo_jpeg({xmp_segment(micro_video_xmp(f.video.size()))});
  f.trailer = f.video;
  return f;
}

TrailerFile samsung_motion_photo() {
  TrailerFile f;
  f.video = small_mp4(6000);
  f.image = photo_jpeg();
  f.trailer = samsung_trailer(f.video);
  return f;
}

TrailerFile mpo_file() {
  TrailerFile f;
  // Made before the image, whose index records this size. Seed 2 gives it other pixels than the
  // first picture, which uses the default seed 1.
  f.trailer = photo_jpeg({}, 2);
  f.image = mpo_first_picture(f.trailer);
  return f;
}

TrailerFile unknown_trailer_photo() {
  TrailerFile f;
  f.image = photo_jpeg();
  uint32_t x = 12345;
  for (int i = 0; i < 4000; ++i) {
    x = x * 1103515245u + 12345u;
    f.trailer.push_back(uint8_t(x >> 16));
  }
  return f;
}

TrailerFile padded_photo() {
  TrailerFile f;
  f.image = photo_jpeg();
  // The padding holds an FF D9 pair of its own, so the last such pair in the file is not the one
  // that closes the image.
  f.trailer = {0x00, 0x00, 0xFF, 0xD9, 0xFF, 0xFF, 0x00};
  return f;
}

// Other APP1 segments, such as Exif, fail both namespace tests and are left out.
std::vector<JpegSegment> xmp_segments(const std::vector<uint8_t>& jpeg) {
  std::vector<JpegSegment> out;
  for (JpegSegment& s : jpeg_app_segments(jpeg))
    if (s.marker == 0xE1 && (begins_with(s.data, kXmpNamespace) || begins_with(s.data, kExtendedXmpNamespace)))
      out.push_back(std::move(s));
  return out;
}

// Hops from marker to marker by segment length, so an FF D9 inside a segment, as in an embedded
// thumbnail, is not taken for the end. The first two bytes are skipped unchecked as the start
// marker. Data that runs out before the end marker, or a byte other than 0xFF where a marker is
// due, gives 0.
size_t jpeg_end_of_image(const std::vector<uint8_t>& jpeg) {
  size_t pos = 2;
  bool in_scan = false;
  while (pos + 1 < jpeg.size()) {
    if (in_scan) {
      // Entropy-coded data: a 0xFF is followed by a stuffed zero, a restart marker or a marker.
      if (jpeg[pos] != 0xFF || jpeg[pos + 1] == 0x00 || (jpeg[pos + 1] >= 0xD0 && jpeg[pos + 1] <= 0xD7)) {
        pos += jpeg[pos] == 0xFF ? 2 : 1;
        continue;
      }
      // This marker ends the scan but not necessarily the image: tables and further scans may
      // follow, so it is handled below like any other.
      in_scan = false;
    }
    if (jpeg[pos] != 0xFF) return 0;
    const unsigned marker = jpeg[pos + 1];
    if (marker == 0xD9) return pos + 2;
    if (pos + 4 > jpeg.size()) return 0;
    // The stored length includes its own two bytes but not the marker. A segment at 2 with length
    // 16 leads to 2 + 2 + 16 = 20.
    pos += 2 + (size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
    // Coded data follows the scan header directly and has no length, so from here the end must be
    // searched byte by byte.
    in_scan = marker == 0xDA;
  }
  return 0;
}

}  // namespace testsupport
