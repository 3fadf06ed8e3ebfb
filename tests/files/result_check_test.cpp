// Every result is checked by an independent decoder before it may replace its file: a result
// damaged after encoding (through the engine's test hook) is refused and the file stays byte for
// byte as it was; and a file its user saves again while the engine works keeps the user's bytes.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>

#include "core/platform/windows_file.h"
#include "core/platform/windows_text.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include "core/engine/engine_hooks.h"
#include "core/files/optimise_file.h"
#include "core/platform/file_replace.h"
#include "core/platform/platform.h"
#include "support/apng_support.h"
#include "support/jpeg_support.h"
#include "support/test_support.h"
#include "support/trailer_support.h"

using namespace testsupport;

namespace {

// --- Inputs that each path shrinks, built in code. ---

uint32_t next_random(uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 16;
}

// A smooth RGBA gradient: the lossless search always beats libpng's default encoding.
std::vector<uint8_t> gradient_png() {
  std::vector<uint8_t> rgba;
  for (uint32_t y = 0; y < 48; ++y)
    for (uint32_t x = 0; x < 48; ++x) rgba.insert(rgba.end(), {uint8_t(x * 5), uint8_t(y * 5), 90, uint8_t(255 - x)});
  return encode_png(48, 48, 4, rgba);
}

// A noisy photo-like RGB picture, which the default run reduces lossily.
std::vector<uint8_t> photo_png() {
  std::vector<uint8_t> rgb;
  uint32_t seed = 11;
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x)
      rgb.insert(rgb.end(), {uint8_t(x * 3 + next_random(seed) % 24), uint8_t(y * 3 + next_random(seed) % 24),
                             uint8_t((x + y) + next_random(seed) % 24)});
  return encode_png(64, 64, 3, rgb);
}

std::vector<uint8_t> photo_jpeg(int quality) {
  JpegFixture f;
  f.width = 64;
  f.height = 64;
  f.quality = quality;
  f.samples.resize(64 * 64 * 3);
  uint32_t seed = 7;
  for (size_t i = 0; i < f.samples.size(); ++i) f.samples[i] = uint8_t((i / 3) % 64 * 3 + next_random(seed) % 32);
  return encode_jpeg(f);
}

// Three frames of flat colours, which always shrink.
std::vector<uint8_t> animation() {
  std::vector<FixtureFrame> frames;
  for (uint8_t k = 0; k < 3; ++k) {
    std::vector<uint8_t> px;
    for (int i = 0; i < 16 * 16; ++i) px.insert(px.end(), {40, uint8_t(k * 60), uint8_t(i % 2 * 90), 255});
    frames.push_back({0, 0, 16, 16, 1, 10, 0, 0, px});
  }
  return build_apng(16, 16, 4, frames);
}

// --- Ways of damaging a result. ---

uint32_t be32(const std::vector<uint8_t>& b, size_t pos) {
  return uint32_t(b[pos]) << 24 | uint32_t(b[pos + 1]) << 16 | uint32_t(b[pos + 2]) << 8 | b[pos + 3];
}

// Flips a byte in the middle of the last image-data chunk (IDAT or fdAT) and gives the chunk a
// correct CRC again, so that only the decoder's reading of the data can notice.
void damage_png_data(std::vector<uint8_t>& png) {
  size_t target = 0, length = 0;
  for (size_t pos = 8; pos + 12 <= png.size(); pos += 12 + be32(png, pos)) {
    if (std::memcmp(&png[pos + 4], "IDAT", 4) == 0 || std::memcmp(&png[pos + 4], "fdAT", 4) == 0) {
      target = pos;
      length = be32(png, pos);
    }
  }
  ASSERT_GT(length, 8u);
  png[target + 8 + length / 2] ^= 0x5A;
  const uLong crc = crc32(0, &png[target + 4], uInt(4 + length));
  for (int i = 0; i < 4; ++i) png[target + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
}

// One quantised coefficient changed, the stream otherwise well formed.
void change_a_coefficient(std::vector<uint8_t>& jpeg) {
  std::vector<uint8_t> changed = transcode_with_change(jpeg, {0, 2, 3, 5, 1});
  ASSERT_FALSE(changed.empty());
  jpeg.swap(changed);
}

void cut_the_end(std::vector<uint8_t>& bytes) { bytes.resize(bytes.size() * 3 / 4); }

// A motion photo's video loses a bit; the image in front stays sound.
void change_the_video(std::vector<uint8_t>& bytes) { bytes[bytes.size() - 10] ^= 1; }

// The XMP that locates the video no longer reads as XMP; the image data stays the same.
void unname_the_xmp(std::vector<uint8_t>& bytes) {
  static const char kNamespace[] = "http://ns.adobe.com/xap/1.0/";
  auto at = std::search(bytes.begin(), bytes.end(), kNamespace, kNamespace + sizeof kNamespace - 1);
  ASSERT_NE(at, bytes.end());
  *at = 'x';
}

struct Damage {
  void (*damage)(std::vector<uint8_t>&);
  int calls = 0;
  ImageKind kind = ImageKind::kUnknown;
};

void damage_hook(std::vector<uint8_t>& bytes, ImageKind kind, void* context) {
  auto* d = static_cast<Damage*>(context);
  ++d->calls;
  d->kind = kind;
  d->damage(bytes);
}

struct RefusalCase {
  const char* name;
  std::vector<uint8_t> (*input)();
  const char* file_name;
  bool lossless;
  void (*damage)(std::vector<uint8_t>&);
  ImageKind kind;
  const char* mode_prefix;  // what the run did, to be sure the intended path ran
};

const RefusalCase kRefusals[] = {
    {"PngLossless", gradient_png, "a.png", true, damage_png_data, ImageKind::kPng, "png lossless"},
    {"PngLossy", photo_png, "a.png", false, damage_png_data, ImageKind::kPng, "png p"},
    {"JpegLossless", [] { return photo_jpeg(90); }, "a.jpg", true, change_a_coefficient, ImageKind::kJpeg,
     "jpeg lossless"},
    {"JpegLossy", [] { return photo_jpeg(98); }, "a.jpg", false, cut_the_end, ImageKind::kJpeg, "jpeg q"},
    {"Animation", animation, "a.png", false, damage_png_data, ImageKind::kApng, "apng"},
    {"MotionPhotoVideo", [] { return testsupport::google_motion_photo().whole(); }, "a.jpg", true, change_the_video,
     ImageKind::kJpeg, "jpeg lossless"},
    {"MotionPhotoXmp", [] { return testsupport::google_motion_photo().whole(); }, "a.jpg", true, unname_the_xmp,
     ImageKind::kJpeg, "jpeg lossless"},
    {"MotionPhotoLossy", [] { return testsupport::google_motion_photo().whole(); }, "a.jpg", false, change_the_video,
     ImageKind::kJpeg, "jpeg q"},
};

class DamagedResult : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DamagedResult, IsRefusedAndTheFileStaysAsItWas) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file(c.file_name);
  const std::vector<uint8_t> input = c.input();
  write_bytes(path, input);

  Damage damage{c.damage};
  EngineHooks hooks;
  hooks.after_encode = damage_hook;
  hooks.context = &damage;
  Options options;
  init_options(options, 2);
  options.lossless = c.lossless ? 1 : 0;
  derive_options(options);
  options.hooks = &hooks;

  const FileOutcome outcome = optimise_file(path, options);
  ASSERT_EQ(damage.calls, 1) << "the path produced no result to damage: " << outcome.result.mode;
  EXPECT_EQ(damage.kind, c.kind);
  EXPECT_EQ(outcome.result.mode.rfind(c.mode_prefix, 0), 0u) << outcome.result.mode;
  EXPECT_EQ(outcome.result.status, 2);
  EXPECT_TRUE(outcome.result.failure);
  EXPECT_NE(outcome.result.error.find("check"), std::string::npos) << outcome.result.error;
  EXPECT_FALSE(outcome.replaced);
  EXPECT_EQ(read_bytes(path), input);

  // Undamaged, the same run replaces the file.
  options.hooks = nullptr;
  const FileOutcome clean = optimise_file(path, options);
  EXPECT_EQ(clean.result.status, 0) << clean.result.error;
  EXPECT_TRUE(clean.replaced);
}

INSTANTIATE_TEST_SUITE_P(Paths, DamagedResult, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The user saves the file again while the engine works on it (here: at the moment the result is
// ready, from inside the run, so the order of events is fixed).
struct Resave {
  std::string path;
  std::vector<uint8_t> users;
  bool same_size = false;
};

void resave_hook(std::vector<uint8_t>&, ImageKind, void* context) {
  auto* r = static_cast<Resave*>(context);
  write_bytes(r->path, r->users);
}

TEST(OptimiseFile, AFileSavedAgainDuringTheRunKeepsTheUsersBytes) {
  for (bool same_size : {false, true}) {
    TempDir dir;
    Resave resave;
    resave.path = dir.file("a.png");
    const std::vector<uint8_t> input = gradient_png();
    write_bytes(resave.path, input);
    // The user's version: another picture, or the same bytes but one (same size, new time).
    resave.users = same_size ? input : photo_png();
    if (same_size) resave.users[resave.users.size() / 2] ^= 1;
    EngineHooks hooks;
    hooks.after_encode = resave_hook;
    hooks.context = &resave;
    Options options;
    init_options(options, 2);
    options.lossless = 1;
    derive_options(options);
    options.hooks = &hooks;
    if (same_size) {
      // Make sure the new version's time differs even on a coarse clock.
      platform::FileTime old_time;
      old_time.seconds = 1000000000;
      ASSERT_TRUE(platform::restore_mtime(resave.path, old_time));
    }

    const FileOutcome outcome = optimise_file(resave.path, options);
    EXPECT_FALSE(outcome.replaced);
    EXPECT_EQ(outcome.result.status, 1);
    EXPECT_FALSE(outcome.result.failure);
    EXPECT_FALSE(outcome.result.error.empty());
    EXPECT_EQ(read_bytes(resave.path), resave.users) << "same size " << same_size;
  }
}

TEST(OptimiseFile, AHardLinkedFileIsLeftUntouched) {
  TempDir dir;
  const std::string path = dir.file("a.png");
  const std::string other = dir.file("b.png");
  const std::vector<uint8_t> input = gradient_png();
  write_bytes(path, input);
  std::filesystem::create_hard_link(path, other);
  Options options;
  init_options(options, 2);
  options.lossless = 1;
  derive_options(options);
  const FileOutcome outcome = optimise_file(path, options);
  EXPECT_EQ(outcome.result.status, 1);
  EXPECT_FALSE(outcome.replaced);
  EXPECT_EQ(read_bytes(path), input);
  EXPECT_EQ(platform::file_identity(path).inode, platform::file_identity(other).inode);
}

#ifdef _WIN32
// Another program holds the file open without letting others delete or replace it (an image
// viewer, say): the file is reported as in use, not handled, and keeps its bytes.
TEST(OptimiseFile, AFileHeldByAnotherProgramIsReportedAndKept) {
  TempDir dir;
  const std::string path = dir.file("a.png");
  const std::vector<uint8_t> input = gradient_png();
  write_bytes(path, input);
  Options options;
  init_options(options, 2);
  options.lossless = 1;
  derive_options(options);
  for (DWORD share : {DWORD(FILE_SHARE_READ), DWORD(0)}) {
    platform::OwnedHandle holder(CreateFileW(platform::system_path(path).c_str(), GENERIC_READ, share, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder.valid());
    const FileOutcome outcome = optimise_file(path, options);
    EXPECT_EQ(outcome.result.status, 1) << share;
    EXPECT_FALSE(outcome.result.failure);
    EXPECT_FALSE(outcome.replaced);
    EXPECT_NE(outcome.result.error.find("in use"), std::string::npos) << outcome.result.error;
  }
  EXPECT_EQ(read_bytes(path), input);
  EXPECT_TRUE(optimise_file(path, options).replaced);
}
#else
TEST(OptimiseFile, ARewriteKeepsAUserAttribute) {
  TempDir dir;
  const std::string path = dir.file("a.jpg");
  write_bytes(path, photo_jpeg(90));
  const char tag[] = "holiday";
  if (::setxattr(path.c_str(), "user.trimvex.album", tag, sizeof tag, 0) != 0)
    GTEST_SKIP() << "this file system takes no user attributes";
  Options options;
  init_options(options, 2);
  options.lossless = 1;
  derive_options(options);
  ASSERT_TRUE(optimise_file(path, options).replaced);
  char back[16] = {};
  EXPECT_EQ(::getxattr(path.c_str(), "user.trimvex.album", back, sizeof back), ssize_t(sizeof tag));
  EXPECT_STREQ(back, tag);
}

#endif

}  // namespace
