// Writes the extreme-input fixtures into a folder: the bench's set (with the square image each
// shape is compared with), or with --seeds the small ones for the fuzzers.
//
//   extreme_inputs_make OUT_DIR CORPUS_DIR [--seeds]
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/extreme_inputs.h"

using namespace testsupport;

namespace {

void put(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  write_bytes(dir + "/" + name, bytes);
}

// Real icons cut into 64 x 64 tiles: a strip of 128 and the same tiles as a 16 x 8 sheet.
bool write_sprites(const std::string& dir, const std::string& corpus) {
  std::vector<Image> icons;
  for (const char* name : {"adwaita-audio-headset.png", "adwaita-camera-web.png", "adwaita-image-loading.png",
                           "adwaita-image-x-generic.png", "neverball-adventure.png", "neverball-grow.png",
                           "neverball-magic-eightball.png", "neverball-rings.png", "lincity-rocket3.png",
                           "lincity-industryhh6.png"}) {
    Image im;
    if (decode_png_file(corpus + "/bench/png/" + name, im)) icons.push_back(std::move(im));
  }
  const std::vector<Image> tiles = cut_tiles(icons, 64, 128);
  if (tiles.size() != 128) return false;
  const Image strip = tile_sheet(tiles, 64, 1);
  const Image sheet = tile_sheet(tiles, 64, 16);
  put(dir, "sprites-64x8192.png", encode_png(strip.width, strip.height, 4, strip.rgba));
  put(dir, "sprites-1024x512.png", encode_png(sheet.width, sheet.height, 4, sheet.rgba));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT_DIR CORPUS_DIR [--seeds]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const bool seeds = argc > 3 && std::strcmp(argv[3], "--seeds") == 0;
  put(dir, "claims-60000x60000.jpg", jpeg_claiming(60000, 60000, false));
  put(dir, "claims-30000x30000-progressive.jpg", jpeg_claiming(30000, 30000, true));
  put(dir, "claims-30000x30000.png", png_claiming(30000, 30000));
  // Under the pixel limit: only what the data can hold turns them away.
  put(dir, "claims-16000x16000.jpg", jpeg_claiming(16000, 16000, false));
  put(dir, "claims-16000x16000-progressive.jpg", jpeg_claiming(16000, 16000, true));
  put(dir, "claims-16000x16000.png", png_claiming(16000, 16000));
  if (seeds) {
    put(dir, "grey-4x3000.png", grey_blocks_png(4, 3000));
    put(dir, "texture-16x2000.png", grey_texture_png(16, 2000));
    put(dir, "grey-1x5000.png", grey_blocks_png(1, 5000));
    put(dir, "repeated-scan-64x64.jpg", jpeg_with_repeated_scan(64, 300));
    put(dir, "frames-300-on-128x128.png", apng_many_frames(128, 128, 300));
    put(dir, "chunks-3000-32x32.png", png_many_chunks(32, 3000));
    return 0;
  }
  // Each shape beside the square image of the same pixel count.
  put(dir, "grey-16x60000.png", grey_blocks_png(16, 60000));
  put(dir, "grey-60000x16.png", grey_blocks_png(60000, 16));
  put(dir, "grey-960x1000.png", grey_blocks_png(960, 1000));
  put(dir, "texture-16x60000.png", grey_texture_png(16, 60000));
  put(dir, "texture-960x1000.png", grey_texture_png(960, 1000));
  put(dir, "grey-1x10000.png", grey_blocks_png(1, 10000));
  put(dir, "grey-100x100.png", grey_blocks_png(100, 100));
  put(dir, "grey-1x40000.png", grey_blocks_png(1, 40000));
  put(dir, "grey-200x200.png", grey_blocks_png(200, 200));
  put(dir, "grey-1x2000000.png", grey_blocks_png(1, 2000000));
  put(dir, "grey-1414x1414.png", grey_blocks_png(1414, 1414));
  if (!write_sprites(dir, argv[2])) std::fprintf(stderr, "note: no sprite strip (icons not found)\n");
  put(dir, "repeated-scan-1024x1024.jpg", jpeg_with_repeated_scan(1024, 5000));
  put(dir, "frames-500-on-2000x2000.png", apng_many_frames(2000, 2000, 500));
  put(dir, "chunks-50000-256x256.png", png_many_chunks(256, 50000));
  return 0;
}
