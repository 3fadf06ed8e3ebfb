#include <lodepng.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "libs/png_encoder/encoder_entries.h"
#include "libs/png_encoder/filters/filter_stage.h"
#include "libs/png_encoder/filters/zlib_meters.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- An independent check of filtered rows: wrap them into a PNG and let libpng undo them. ----

void put_u32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

void put_chunk(Bytes& png, const char* type, const Bytes& data) {
  put_u32(png, static_cast<uint32_t>(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put_u32(png, static_cast<uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

Bytes wrap_filtered(unsigned width, unsigned height, unsigned depth, unsigned colour_type,
                    const Bytes& filtered) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put_u32(ihdr, width);
  put_u32(ihdr, height);
  ihdr.insert(ihdr.end(), {uint8_t(depth), uint8_t(colour_type), 0, 0, 0});
  put_chunk(png, "IHDR", ihdr);
  if (colour_type == LCT_PALETTE) {
    Bytes plte;
    for (int i = 0; i < 256; ++i) plte.insert(plte.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    put_chunk(png, "PLTE", plte);
  }
  uLongf size = compressBound(static_cast<uLong>(filtered.size()));
  Bytes idat(size);
  EXPECT_EQ(compress2(idat.data(), &size, filtered.data(), static_cast<uLong>(filtered.size()), 6), Z_OK);
  idat.resize(size);
  put_chunk(png, "IDAT", idat);
  put_chunk(png, "IEND", {});
  return png;
}

struct Reader {
  const Bytes* data;
  size_t pos;
};

void read_memory(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (r->pos + n > r->data->size()) png_error(png, "short");
  std::memcpy(out, r->data->data() + r->pos, n);
  r->pos += n;
}

// The rows exactly as stored (no transformations), decoded by libpng. The setjmp frame holds only
// plain pointers.
bool libpng_rows(const Bytes* png_bytes, size_t rowbytes, unsigned height, Bytes* rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  Reader reader{png_bytes, 0};
  rows->assign(rowbytes * height, 0);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, read_memory);
  png_read_info(png, info);
  if (png_get_rowbytes(png, info) != rowbytes) png_error(png, "row size");
  for (unsigned y = 0; y < height; ++y) png_read_row(png, rows->data() + y * rowbytes, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// ---- Synthetic images of every format the filter stage meets. ----

struct Format {
  const char* name;
  unsigned colour_type;
  unsigned depth;
  bool predict_sub_paeth;
};

unsigned channels_of(unsigned colour_type) {
  switch (colour_type) {
    case LCT_GREY: case LCT_PALETTE: return 1;
    case LCT_RGB: return 3;
    case LCT_GREY_ALPHA: return 2;
    default: return 4;
  }
}

// Smooth ramps with noise; with alpha, blocks of fully transparent pixels of random colour.
Bytes synthetic_rows(const Format& f, unsigned width, unsigned height, unsigned seed) {
  const unsigned ch = channels_of(f.colour_type);
  const size_t linebytes = (size_t{width} * ch * f.depth + 7) / 8;
  Bytes rows(linebytes * height);
  std::mt19937 rng(seed);
  const bool alpha = f.colour_type == LCT_GREY_ALPHA || f.colour_type == LCT_RGBA;
  const unsigned sample_bytes = f.depth == 16 ? 2 : 1;
  for (unsigned y = 0; y < height; ++y) {
    uint8_t* row = rows.data() + y * linebytes;
    if (f.depth < 8) {
      for (size_t i = 0; i < linebytes; ++i) row[i] = static_cast<uint8_t>((y * 3 + i) % 7 == 0 ? rng() : i * 17);
      // The encoder pads rows with zero bits, and libpng does not hand padding bits back.
      const unsigned used = (width * ch * f.depth) % 8;
      if (used) row[linebytes - 1] &= static_cast<uint8_t>(0xFF00 >> used);
      continue;
    }
    for (unsigned x = 0; x < width; ++x) {
      const bool hidden = alpha && ((x / 5 + y / 4) % 3 == 0);
      for (unsigned c = 0; c < ch; ++c) {
        uint8_t* s = row + (size_t{x} * ch + c) * sample_bytes;
        const bool is_alpha = alpha && c == ch - 1;
        unsigned v = is_alpha ? (hidden ? 0 : 255 - (x % 3) * 60) : (x * 5 + y * 3 + c * 40 + rng() % 9);
        if (hidden && !is_alpha) v = rng();
        if (f.colour_type == LCT_PALETTE) v %= 256;
        for (unsigned b = 0; b < sample_bytes; ++b) s[b] = static_cast<uint8_t>(b == 0 ? v : v * 13 + 7);
        if (is_alpha && hidden) std::memset(s, 0, sample_bytes);  // fully transparent: all alpha bytes 0
      }
    }
  }
  return rows;
}

// Equal rows, except the colour bytes of pixels whose alpha bytes are all zero.
void expect_visible_equal(const Format& f, unsigned width, unsigned height, const Bytes& want,
                          const Bytes& got, const std::string& what) {
  ASSERT_EQ(want.size(), got.size()) << what;
  const bool alpha = f.depth >= 8 && (f.colour_type == LCT_GREY_ALPHA || f.colour_type == LCT_RGBA);
  if (!alpha) {
    EXPECT_TRUE(want == got) << what;
    return;
  }
  const unsigned sb = f.depth / 8, pixel = channels_of(f.colour_type) * sb, colour = pixel - sb;
  size_t mismatches = 0;
  for (size_t p = 0; p < size_t{width} * height; ++p) {
    const uint8_t* w = want.data() + p * pixel;
    const uint8_t* g = got.data() + p * pixel;
    bool hidden = true;
    for (unsigned b = colour; b < pixel; ++b) hidden = hidden && w[b] == 0;
    const unsigned from = hidden ? colour : 0;
    if (std::memcmp(w + from, g + from, pixel - from) != 0) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u) << what;
}

const Format kFormats[] = {
    {"grey1", 0, 1, false},  {"grey8", 0, 8, false},     {"rgb8", 2, 8, false},
    {"rgb16", 2, 16, false}, {"index8", 3, 8, false},    {"greyalpha8", 4, 8, true},
    {"greyalpha16", 4, 16, false}, {"rgba8", 6, 8, false}, {"rgba8-subpaeth", 6, 8, true},
    {"rgba16", 6, 16, false},
};

struct StrategyCase {
  unsigned strategy;
  uint16_t kind;
};

std::vector<StrategyCase> measured_cases() {
  std::vector<StrategyCase> cases;
  for (unsigned s : {5u, 9u, 10u, 11u, 12u, 13u, 14u, 18u, 19u, 20u, 30u, 31u, 32u}) cases.push_back({s, 0});
  // The priced rows and the long-match stream are ours, whatever the image's tuning kind.
  for (uint16_t kind : {uint16_t(1), uint16_t(2)}) {
    cases.push_back({30, kind});
    cases.push_back({31, kind});
    cases.push_back({32, kind});
  }
  for (unsigned s = 7; s <= 21; ++s) cases.push_back({s, 1});
  for (unsigned s : {10u, 11u, 12u, 16u, 17u, 22u, 40u}) cases.push_back({s, 2});
  return cases;
}

unsigned run_filter(const Format& f, unsigned width, unsigned height, const Bytes& rows,
                    StrategyCase sc, unsigned alpha_clean, Bytes& out, uint64_t deadline_ns = 0) {
  FilterInput in;
  in.deadline_ns = deadline_ns;
  in.rows = rows.data();
  in.width = width;
  in.height = height;
  in.color_type = f.colour_type;
  in.bit_depth = f.depth;
  in.filter_strategy = sc.strategy;
  in.alpha_clean = alpha_clean;
  in.predict_sub_paeth = f.predict_sub_paeth;
  in.tuning = FilterTuning{sc.kind, 8, 32, 64};
  const size_t linebytes = rows.size() / height;
  out.assign(height * (linebytes + 1), 0xEE);
  return filter_image(out.data(), in);
}

// Shapes of the measuring tests: one row per measured unit, and a tall narrow image whose rows are
// measured several at a time (the last unit shorter than the others).
struct Shape {
  unsigned width, height;
};
const Shape kShapes[] = {{29, 11}, {3, 203}};

// Every measured strategy (and every strategy that a tuning kind routes to measuring) writes rows
// that libpng turns back into the input, in every format and with cleaning on and off, also past
// the file's time limit (a deadline already gone: no unit is measured).
TEST(MeasuredFilters, RowsDecodeToTheInputInEveryFormat) {
  for (const Shape& shape : kShapes)
  for (const Format& f : kFormats) {
    const unsigned width = shape.width, height = shape.height;
    const Bytes rows = synthetic_rows(f, width, height, 5);
    const size_t linebytes = rows.size() / height;
    const bool has_alpha = f.colour_type == LCT_GREY_ALPHA || f.colour_type == LCT_RGBA;
    for (const StrategyCase& sc : measured_cases())
      for (unsigned clean : {0u, 1u})
      for (uint64_t deadline : {uint64_t(0), uint64_t(1)}) {
        if (clean && !has_alpha) continue;  // cleaning has nothing to do without alpha
        const std::string what = std::string(f.name) + " " + std::to_string(width) + "x" +
                                 std::to_string(height) + " strategy " + std::to_string(sc.strategy) +
                                 " kind " + std::to_string(sc.kind) + " clean " + std::to_string(clean) +
                                 (deadline ? " late" : "");
        Bytes out;
        ASSERT_EQ(run_filter(f, width, height, rows, sc, clean, out, deadline), 0u) << what;
        for (unsigned y = 0; y < height; ++y) ASSERT_LE(out[y * (linebytes + 1)], 4) << what;
        // Past the limit no unit is measured: every one keeps the first unit's type, None.
        if (deadline && sc.kind == 0 && (sc.strategy == 11 || sc.strategy == 18 || sc.strategy == 20)) {
          for (unsigned y = 0; y < height; ++y) EXPECT_EQ(out[y * (linebytes + 1)], 0) << what << " row " << y;
        }
        const Bytes png = wrap_filtered(width, height, f.depth, f.colour_type, out);
        Bytes decoded;
        ASSERT_TRUE(libpng_rows(&png, linebytes, height, &decoded)) << what;
        if (clean) {
          expect_visible_equal(f, width, height, rows, decoded, what);
        } else {
          EXPECT_TRUE(decoded == rows) << what;
        }
      }
  }
}

// With cleaning on, the colour residual of every fully transparent pixel is zero in each row whose
// filter type cleans: every type for the zlib-measured strategies (Sub and Paeth included when the
// flag allows them), types 1..4 for the libdeflate-measured ones.
TEST(MeasuredFilters, CleaningZeroesTheResidualOfHiddenPixels) {
  for (const Shape& shape : {Shape{23, 9}, Shape{2, 150}})
  for (const Format& f : {Format{"rgba8-subpaeth", 6, 8, true}, Format{"greyalpha16", 4, 16, false},
                          Format{"rgba16", 6, 16, false}})
    for (unsigned strategy : {5u, 9u, 10u, 11u, 12u, 13u, 14u, 18u, 19u, 20u, 30u, 31u, 32u}) {
      const unsigned width = shape.width, height = shape.height;
      const bool generic = strategy >= 18 && strategy != 32;  // 32 is a zlib stream
      if (!generic && f.depth != 8) continue;  // the zlib strategies clean 8-bit RGBA only
      const Bytes rows = synthetic_rows(f, width, height, 21);
      Bytes out;
      ASSERT_EQ(run_filter(f, width, height, rows, {strategy, 0}, 1, out), 0u);
      const unsigned sb = f.depth / 8, pixel = channels_of(f.colour_type) * sb, colour = pixel - sb;
      const size_t linebytes = size_t{width} * pixel;
      size_t checked = 0, nonzero = 0;
      for (unsigned y = 0; y < height; ++y) {
        const uint8_t type = out[y * (linebytes + 1)];
        if (generic && type == 0) continue;
        for (unsigned x = 0; x < width; ++x) {
          const uint8_t* in_px = rows.data() + y * linebytes + size_t{x} * pixel;
          bool hidden = true;
          for (unsigned b = colour; b < pixel; ++b) hidden = hidden && in_px[b] == 0;
          if (!hidden) continue;
          const uint8_t* residual = out.data() + y * (linebytes + 1) + 1 + size_t{x} * pixel;
          ++checked;
          for (unsigned b = 0; b < colour; ++b) nonzero += residual[b] != 0;
        }
      }
      EXPECT_GT(checked, 0u) << f.name << " " << width << "x" << height << " strategy " << strategy;
      EXPECT_EQ(nonzero, 0u) << f.name << " " << width << "x" << height << " strategy " << strategy;
    }
}

TEST(MeasuredFilters, RunningStreamTiesGoToPaethAndRowTiesToNone) {
  const Format grey{"grey8", 0, 8, false};
  const unsigned width = 40, height = 12;
  const Bytes zeros(width * height, 0);
  for (StrategyCase sc : {StrategyCase{10, 0}, StrategyCase{11, 0}, StrategyCase{32, 0}, StrategyCase{9, 0},
                          StrategyCase{20, 0}}) {
    Bytes out;
    ASSERT_EQ(run_filter(grey, width, height, zeros, sc, 1, out), 0u);
    // Measured alone, all-zero candidates always tie. Appended to the running stream only the
    // first row's candidates are sure to tie: later the type byte itself may match or not.
    const bool stream = sc.strategy == 10 || sc.strategy == 11 || sc.strategy == 32;
    const unsigned rows_to_check = stream ? 1 : height;
    for (unsigned y = 0; y < rows_to_check; ++y)
      EXPECT_EQ(out[y * (width + 1)], stream ? 4 : 0) << "strategy " << sc.strategy << " row " << y;
  }
}

TEST(MeasuredFilters, OneRowImagesDecode) {
  const Format rgba{"rgba8", 6, 8, false};
  const Bytes row = synthetic_rows(rgba, 50, 1, 9);
  for (unsigned strategy : {18u, 19u, 20u, 10u, 9u, 30u, 31u, 32u}) {
    Bytes out;
    ASSERT_EQ(run_filter(rgba, 50, 1, row, {strategy, 0}, 1, out), 0u);
    const Bytes png = wrap_filtered(50, 1, 8, 6, out);
    Bytes decoded;
    ASSERT_TRUE(libpng_rows(&png, row.size(), 1, &decoded));
    expect_visible_equal(rgba, 50, 1, row, decoded, "strategy " + std::to_string(strategy));
  }
}

TEST(MeasuredFilters, StrategiesOnlyForTuningKindTwoAreRefusedOtherwise) {
  const Format grey{"grey8", 0, 8, false};
  const Bytes rows(10 * 4, 1);
  for (unsigned strategy : {16u, 17u, 22u, 99u}) {
    Bytes out;
    EXPECT_EQ(run_filter(grey, 10, 4, rows, {strategy, 0}, 1, out), 88u) << strategy;
  }
}

// What a plain zlib stream with the same settings makes of data, finished.
size_t plain_deflate_size(const Bytes& data, bool filtered, int window_bits, ZlibTuning t) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -window_bits, 9, filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY), Z_OK);
  deflateTune(&z, t.good_length, t.max_lazy, t.nice_length, t.max_chain);
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  const size_t size = z.total_out;
  deflateEnd(&z);
  return size;
}

// The running stream's measurement equals the size of compressing everything in one go, and the
// row meter's equals compressing the row alone, for both stream kinds.
TEST(MeasuredFilters, MetersReportTheSizeOfTheFinishedStream) {
  std::mt19937 rng(3);
  std::vector<Bytes> rows;
  for (int r = 0; r < 40; ++r) {
    Bytes row(700);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i % 50 == 0 ? rng() : (i * r) % 7);
    rows.push_back(row);
  }
  const ZlibTuning tuning{4, 32, 32, 25};
  for (bool filtered : {false, true}) {
    const int bits = measuring_window_bits(rows.size() * 700);
    EXPECT_EQ(bits, 15);
    StreamMeter stream(filtered, bits, tuning);
    RowMeter alone(filtered, measuring_window_bits(700), tuning, 700);
    ASSERT_TRUE(stream.ok());
    ASSERT_TRUE(alone.ok());
    Bytes so_far;
    for (const Bytes& row : rows) {
      Bytes whole = so_far;
      whole.insert(whole.end(), row.begin(), row.end());
      EXPECT_EQ(stream.measure_finished(row.data(), row.size()), plain_deflate_size(whole, filtered, bits, tuning));
      EXPECT_EQ(alone.measure(row.data(), row.size()),
                plain_deflate_size(row, filtered, measuring_window_bits(700), tuning));
      ASSERT_TRUE(stream.append(row.data(), row.size()));
      so_far.swap(whole);
    }
  }
  EXPECT_EQ(measuring_window_bits(1), 9);
  EXPECT_EQ(measuring_window_bits(1024), 11);
}

// ---- Whole encodes of the conformance corpus, decoded by libpng. ----

bool encode(const testsupport::Image& img, unsigned strategy, unsigned interlace,
            const PaletteOrderParams& params, Bytes& png, unsigned* colour_type = nullptr) {
  EncoderState state;
  state.encoder.zlibsettings.btype = 0;  // stored blocks: the filters are under test, not deflate
  state.filter_strategy = strategy;
  state.info_png.interlace_method = interlace;
  png.clear();
  const unsigned status = encode_pixels(png, img.rgba, img.width, img.height, state, params);
  if (colour_type) *colour_type = state.chosen_format.colortype;
  return status == 0;
}

std::vector<std::string> decodable_suite() {
  std::vector<std::string> files;
  for (const std::string& name : testsupport::corpus_files("png/suite")) {
    // PngSuite's deliberately corrupt files start with "x"; the rest decode.
    if (name.compare(0, 11, "png/suite/x") == 0) continue;
    testsupport::Image img;
    const std::string path = testsupport::corpus_path(name);
    if (testsupport::decode_png_file(path, img) && img.width > 0) files.push_back(path);
  }
  return files;
}

TEST(MeasuredFilters, CorpusEncodesDecodeToTheInputInterlacedAndNot) {
  const std::vector<std::string> files = decodable_suite();
  ASSERT_GT(files.size(), 100u);
  const unsigned strategies[] = {5, 9, 10, 11, 12, 13, 14, 18, 19, 20};
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    testsupport::Image img;
    ASSERT_TRUE(testsupport::decode_png_file(file, img));
    // The strategies take turns over the files, so that each meets every kind of image.
    for (unsigned interlace : {0u, 1u}) {
      const unsigned strategy = strategies[(i + 5 * interlace) % 10];
      Bytes png;
      ASSERT_TRUE(encode(img, strategy, interlace, PaletteOrderParams{}, png)) << file << " " << strategy;
      testsupport::Image back;
      ASSERT_TRUE(testsupport::decode_png(png, back)) << file << " " << strategy;
      EXPECT_TRUE(testsupport::same_visible_pixels(img, back))
          << file << " strategy " << strategy << " interlace " << interlace;
    }
  }
}

}  // namespace
