/*
 * Builds PNG, APNG and JPEG files that are extreme in some respect: their dimensions, dimensions
 * claimed by a header without the data to match, or the number of scans, frames or chunks. False
 * claims are made by encoding a tiny image and then changing its header. The JPEG functions rest
 * on two marker walks, one ending at the first scan and one stepping through scan data as well.
 * Separately, cut_tiles takes square pieces from decoded images, in the form that tile_sheet lays
 * out as one picture.
 */
#include "support/extreme_inputs.h"

#include <zlib.h>

#include <algorithm>

#include "support/apng_support.h"
#include "support/jpeg_support.h"

namespace testsupport {
namespace {

// Flat 8 x 8 blocks, with the value cut to its low eight bits. Pixel (8, 8) lies in block (1, 1)
// and gets 37 ^ 53 = 16.
uint8_t block_grey(uint32_t x, uint32_t y) { return uint8_t(((x / 8) * 37) ^ ((y / 8) * 53)); }

std::vector<uint8_t> be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Walks the segments of a JPEG up to its first scan; calls f(position of the 0xFF, marker).
template <typename F>
void walk_header_segments(const std::vector<uint8_t>& jpeg, F f) {
  // Starts behind the two-byte start-of-image marker. A segment's length counts its own two bytes
  // but not the marker, hence the step of 2 + length. The callback may overwrite bytes but must
  // not change the size or the length fields.
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    const unsigned marker = jpeg[pos + 1];
    if (marker == 0xDA || marker == 0xD9) return;
    const size_t length = size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
    f(pos, marker);
    pos += 2 + length;
  }
}

}  // namespace

static std::vector<uint8_t> grey_png(uint32_t width, uint32_t height, uint8_t (*grey)(uint32_t, uint32_t));

std::vector<uint8_t> grey_blocks_png(uint32_t width, uint32_t height) { return grey_png(width, height, block_grey); }

std::vector<uint8_t> grey_texture_png(uint32_t width, uint32_t height) {
  // A slope plus a pattern that changes from pixel to pixel, unlike the flat blocks; sums wrap at
  // 256. Pixel (7, 7) gets 56 / 7 + 49 % 13 = 18.
  return grey_png(width, height, [](uint32_t x, uint32_t y) { return uint8_t((x * 3 + y * 5) / 7 + (x * y) % 13); });
}

static std::vector<uint8_t> grey_png(uint32_t width, uint32_t height, uint8_t (*grey)(uint32_t, uint32_t)) {
  // Written with zlib directly: libpng refuses to write more than a million rows.
  std::vector<uint8_t> raw;
  raw.reserve((size_t(width) + 1) * height);
  for (uint32_t y = 0; y < height; ++y) {
    // Each row starts with filter type 0, which is the extra byte per row in the reserve above.
    raw.push_back(0);
    for (uint32_t x = 0; x < width; ++x) raw.push_back(grey(x, y));
  }
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> idat(size);
  // Returns an empty vector when zlib fails, so callers can tell that no file was made.
  if (compress2(idat.data(), &size, raw.data(), uLong(raw.size()), 9) != Z_OK) return {};
  idat.resize(size);
  std::vector<uint8_t> header = be32(width);
  const std::vector<uint8_t> h = be32(height);
  header.insert(header.end(), h.begin(), h.end());
  // Bit depth 8, colour type 0 (grey), then default compression, filtering and no interlacing.
  header.insert(header.end(), {8, 0, 0, 0, 0});
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const std::vector<uint8_t>& chunk : {png_chunk("IHDR", header), png_chunk("IDAT", idat), png_chunk("IEND", {})})
    png.insert(png.end(), chunk.begin(), chunk.end());
  return png;
}

// The image data stays that of an 8 x 8 grey picture, whatever size the new IHDR states. The
// header is built as a complete chunk and goes in at offset 8, right after the signature, where
// PNG requires it.
std::vector<uint8_t> png_claiming(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = encode_png(8, 8, 1, std::vector<uint8_t>(64, 7));
  remove_chunks(png, "IHDR");
  std::vector<uint8_t> header = be32(width);
  const std::vector<uint8_t> h = be32(height);
  header.insert(header.end(), h.begin(), h.end());
  header.insert(header.end(), {8, 0, 0, 0, 0});
  const std::vector<uint8_t> ihdr = png_chunk("IHDR", header);
  png.insert(png.begin() + 8, ihdr.begin(), ihdr.end());
  return png;
}

// Encodes 16 x 16 pixels and overwrites the size in the frame header. JPEG stores each dimension
// in 16 bits, so larger arguments lose their upper bits: 70000 is written as 4464.
std::vector<uint8_t> jpeg_claiming(uint32_t width, uint32_t height, bool progressive) {
  JpegFixture f;
  f.width = 16;
  f.height = 16;
  f.channels = 3;
  f.progressive = progressive;
  f.quality = 75;
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      // The coordinates are stretched so that this small picture crosses several blocks: x * 3
      // reaches 45, which gives six block columns instead of two.
      const uint8_t v = block_grey(x * 3, y * 5);
      f.samples.insert(f.samples.end(), {v, uint8_t(v / 2), uint8_t(255 - v)});
    }
  std::vector<uint8_t> jpeg = encode_jpeg(f);
  walk_header_segments(jpeg, [&](size_t pos, unsigned marker) {
    // The start-of-frame markers for baseline, extended and progressive JPEG. After marker, length
    // and one precision byte come height and then width, most significant byte first.
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      jpeg[pos + 5] = uint8_t(height >> 8);
      jpeg[pos + 6] = uint8_t(height);
      jpeg[pos + 7] = uint8_t(width >> 8);
      jpeg[pos + 8] = uint8_t(width);
    }
  });
  return jpeg;
}

// A scan of a JPEG: from the table segments right before its SOS to the end of its data.
struct ScanSpan {
  size_t begin = 0;
  size_t end = 0;
};

// The scans of a JPEG in file order, and where its end-of-image marker stands.
static std::vector<ScanSpan> scan_spans(const std::vector<uint8_t>& jpeg, size_t* end_of_image) {
  // A scan stays open until the first marker that is not a stuffed byte, fill byte or restart
  // marker. Offset 0 can mean "no tables seen" in tables_from because segments start at 2 or
  // later.
  std::vector<ScanSpan> scans;
  *end_of_image = jpeg.size();
  size_t tables_from = 0;  // first table segment after the previous scan's data
  bool in_scan = false;
  size_t pos = 2;
  while (pos + 2 <= jpeg.size()) {
    if (jpeg[pos] != 0xFF) {
      ++pos;
      continue;
    }
    const unsigned marker = jpeg[pos + 1];
    if (marker == 0x00 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += marker == 0xFF ? 1 : 2;  // stuffed byte, fill byte or restart marker inside scan data
      continue;
    }
    // Closing the scan comes before the table test below, so a table segment that ends one scan
    // can begin the span of the next.
    if (in_scan) {
      scans.back().end = pos;
      in_scan = false;
      tables_from = 0;
    }
    if (marker == 0xD9) {
      *end_of_image = pos;
      break;
    }
    if (pos + 4 > jpeg.size()) break;
    const size_t length = size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
    // Huffman tables, quantisation tables and the restart interval; only the first one since the
    // last scan sets the start.
    if ((marker == 0xC4 || marker == 0xDB || marker == 0xDD) && tables_from == 0) tables_from = pos;
    if (marker == 0xDA) {
      // The end is provisional: it holds if the file stops without another marker.
      scans.push_back({tables_from != 0 ? tables_from : pos, jpeg.size()});
      in_scan = true;
    }
    pos += 2 + length;  // a scan's entropy-coded data is then stepped over byte by byte above
  }
  return scans;
}

unsigned jpeg_scan_count(const std::vector<uint8_t>& jpeg) {
  size_t end = 0;
  return unsigned(scan_spans(jpeg, &end).size());
}

// The copies come on top of the scans already there, so repeats = 100 adds 100 to the original
// number. Picking the smallest scan keeps the file small for the number of scans.
std::vector<uint8_t> jpeg_with_repeated_scan(uint32_t side, unsigned repeats) {
  JpegFixture f;
  f.width = side;
  f.height = side;
  f.channels = 3;
  f.progressive = true;
  f.quality = 80;
  f.samples.resize(size_t(side) * side * 3);
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      // Neutral colours: the chroma scans hold almost nothing.
      uint8_t* p = &f.samples[(size_t(y) * side + x) * 3];
      p[0] = p[1] = p[2] = block_grey(x, y);
    }
  const std::vector<uint8_t> jpeg = encode_jpeg(f);
  size_t end = 0;
  const std::vector<ScanSpan> scans = scan_spans(jpeg, &end);
  if (scans.empty()) return jpeg;
  // The smallest scan, with the tables it uses defined again before every copy.
  ScanSpan smallest = scans.front();
  for (const ScanSpan& s : scans)
    if (s.end - s.begin < smallest.end - smallest.begin) smallest = s;
  const std::vector<uint8_t> scan(jpeg.begin() + long(smallest.begin), jpeg.begin() + long(smallest.end));
  // Copied up to the end-of-image marker, since scans after it would not belong to the image; a
  // new marker is written behind the copies.
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + long(end));
  for (unsigned i = 0; i < repeats; ++i) out.insert(out.end(), scan.begin(), scan.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// One full frame, then 1 x 1 frames that walk the canvas row by row and start over at the bottom.
// On a 4 x 2 canvas, frame 9 lands at x = 1, y = 2 % 2 = 0. frames includes the full one, which is
// written even for 0.
std::vector<uint8_t> apng_many_frames(uint32_t width, uint32_t height, unsigned frames) {
  std::vector<FixtureFrame> list;
  FixtureFrame first;
  first.width = width;
  first.height = height;
  first.samples.resize(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) first.samples[size_t(y) * width + x] = block_grey(x, y);
  list.push_back(first);
  for (unsigned i = 1; i < frames; ++i) {
    FixtureFrame f;
    f.x = i % width;
    f.y = (i / width) % height;
    f.width = 1;
    f.height = 1;
    f.samples = {uint8_t(i)};
    list.push_back(f);
  }
  return build_apng(width, height, 1, list);
}

// Writes `chunks` text chunks and then at most that many IDAT chunks; chunks must be at least 1,
// as it is a divisor. Other chunks of the encoded PNG are not carried over.
std::vector<uint8_t> png_many_chunks(uint32_t side, unsigned chunks) {
  std::vector<uint8_t> samples(size_t(side) * side);
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) samples[size_t(y) * side + x] = block_grey(x, y);
  const std::vector<uint8_t> png = encode_png(side, side, 1, samples);
  // The image data of all IDAT chunks, cut again into `chunks` pieces.
  std::vector<uint8_t> data;
  std::vector<uint8_t> out(png.begin(), png.begin() + 33);  // signature and IHDR
  for (size_t pos = 8; pos + 12 <= png.size();) {
    const size_t length = size_t(png[pos]) << 24 | size_t(png[pos + 1]) << 16 | size_t(png[pos + 2]) << 8 | png[pos + 3];
    if (std::string(png.begin() + long(pos + 4), png.begin() + long(pos + 8)) == "IDAT")
      data.insert(data.end(), png.begin() + long(pos + 8), png.begin() + long(pos + 8 + length));
    pos += 12 + length;
  }
  for (unsigned i = 0; i < chunks; ++i) {
    // A tEXt payload is a keyword, a zero byte and the text: here "n" and one digit.
    const std::vector<uint8_t> text = png_chunk("tEXt", {'n', 0, uint8_t('0' + i % 10)});
    out.insert(out.end(), text.begin(), text.end());
  }
  // Rounded up, so the pieces never outnumber `chunks`: 10 bytes in 4 chunks are cut 3, 3, 3, 1,
  // while 5 bytes give only 2, 2, 1. The minimum of 1 keeps the loop step from being zero.
  const size_t piece = std::max<size_t>(1, (data.size() + chunks - 1) / chunks);
  for (size_t at = 0; at < data.size(); at += piece) {
    const std::vector<uint8_t> idat =
        png_chunk("IDAT", std::vector<uint8_t>(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + piece))));
    out.insert(out.end(), idat.begin(), idat.end());
  }
  const std::vector<uint8_t> iend = png_chunk("IEND", {});
  out.insert(out.end(), iend.begin(), iend.end());
  return out;
}

// Takes one tile from each image per round, so the sources are mixed evenly. Images smaller than a
// tile are skipped, and after 64 rounds the result may hold fewer than count tiles.
std::vector<Image> cut_tiles(const std::vector<Image>& images, uint32_t tile, size_t count) {
  std::vector<Image> tiles;
  for (size_t round = 0; tiles.size() < count && round < 64; ++round) {
    for (const Image& im : images) {
      if (im.width < tile || im.height < tile) continue;
      const uint32_t across = im.width / tile;
      const uint32_t down = im.height / tile;
      // Wraps around when an image runs out of tiles, which then repeat: with 4 across and 2 down,
      // round 9 takes tile 1 again.
      const size_t k = round % (size_t(across) * down);
      const uint32_t x0 = uint32_t(k % across) * tile;
      const uint32_t y0 = uint32_t(k / across) * tile;
      Image t;
      t.width = t.height = tile;
      for (uint32_t y = 0; y < tile; ++y) {
        const uint8_t* row = &im.rgba[((size_t(y0) + y) * im.width + x0) * 4];
        t.rgba.insert(t.rgba.end(), row, row + size_t(tile) * 4);
      }
      tiles.push_back(std::move(t));
      if (tiles.size() == count) break;
    }
  }
  return tiles;
}

// Fills row by row and expects each tile to be tile x tile RGBA pixels, with columns above 0.
// Seven tiles in 3 columns need (7 + 2) / 3 = 3 rows, and the two cells left over stay
// transparent.
Image tile_sheet(const std::vector<Image>& tiles, uint32_t tile, uint32_t columns) {
  Image sheet;
  const uint32_t rows = uint32_t((tiles.size() + columns - 1) / columns);
  sheet.width = tile * columns;
  sheet.height = tile * rows;
  sheet.rgba.assign(size_t(sheet.width) * sheet.height * 4, 0);
  for (size_t i = 0; i < tiles.size(); ++i) {
    const uint32_t x0 = uint32_t(i % columns) * tile;
    const uint32_t y0 = uint32_t(i / columns) * tile;
    for (uint32_t y = 0; y < tile; ++y)
      std::copy_n(&tiles[i].rgba[size_t(y) * tile * 4], size_t(tile) * 4,
                  &sheet.rgba[((size_t(y0) + y) * sheet.width + x0) * 4]);
  }
  return sheet;
}

}  // namespace testsupport
