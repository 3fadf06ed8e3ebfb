/*
 * Checks how the engine splits a picture file into the image and whatever follows it, and how it
 * judges a trailer carried over to a rewritten image. One table pairs an image builder with a
 * trailer builder; the test joins the two, runs find_trailing_data and compares the end, kind and
 * flags with the row. A second table edits a rebuilt file and gives the reason expected from
 * verify_carried_trailer, or none for a pass. Image and trailer often come from separate calls of
 * one builder, so the builders must return the same bytes each time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/trailing_data.h"
#include "support/jpeg_support.h"
#include "support/test_support.h"
#include "support/trailer_support.h"

namespace {

using namespace testsupport;

// Takes the first part by value, so the caller's vector is left as it was while this copy grows.
// Either part may be empty.
std::vector<uint8_t> join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The container directory written with elements instead of attributes, under other prefixes.
std::string element_form_xmp(uint64_t video_length) {
  // The namespace URIs are the usual ones and only the prefixes differ, so a reader has to match
  // URIs, not prefixes. Both quote styles occur, and the spaces around the length mean that the
  // number must be read from padded text.
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><r:RDF xmlns:r='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
         "<r:Description xmlns:C='http://ns.google.com/photos/1.0/container/' "
         "xmlns:I='http://ns.google.com/photos/1.0/container/item/'><C:Directory><r:Seq>"
         "<r:li r:parseType='Resource'><C:Item><I:Semantic>Primary</I:Semantic><I:Mime>image/jpeg</I:Mime></C:Item></r:li>"
         "<r:li r:parseType='Resource'><C:Item><I:Semantic>MotionPhoto</I:Semantic><I:Mime>video/mp4</I:Mime>"
         "<I:Length> " + std::to_string(video_length) + " </I:Length></C:Item></r:li>"
         "</r:Seq></C:Directory></r:Description></r:RDF></x:xmpmeta>";
}

// The primary image of an HDR photo declares the gain-map namespace.
std::string gain_map_xmp() {
  return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
         "<rdf:Description xmlns:hdrgm='http://ns.adobe.com/hdr-gain-map/1.0/' hdrgm:Version='1.0'/></rdf:RDF>"
         "</x:xmpmeta>";
}

std::vector<uint8_t> png_file() {
  std::vector<uint8_t> samples(8 * 8 * 3, 90);
  return encode_png(8, 8, 3, samples);
}

// The two halves are built apart and joined by the test, so the true end of the image is the first
// half's length and needs no column. The builders are plain function pointers, so a lambda in a
// row can't capture anything.
struct ClassifyCase {
  const char* name;
  std::vector<uint8_t> (*image)();  // the image part
  std::vector<uint8_t> (*trailer)();
  ImageKind kind;
  TrailerKind expected;
  // Counted back from the end of the file to the start of the described data, so padding in front
  // of a video is included: 16 zero bytes and then the video give 16 + the video's size.
  uint64_t described;  // for the kinds located from the end; else 0
  bool video;
  bool gain_map;
};

std::vector<uint8_t> nothing() { return {}; }
std::vector<uint8_t> video() { return small_mp4(3000); }
std::vector<uint8_t> plain_photo() { return photo_jpeg(); }

// The sizes are computed by the same builders that make the files, so a changed fixture brings its
// expected value along. The rows with a wrong length still have a real video behind the image, yet
// expect kUnknown, 0 and no video flag: a description that doesn't fit must be dropped as a whole,
// not shortened to fit.
const ClassifyCase kClassify[] = {
    {"NothingAfterTheImage", plain_photo, nothing, ImageKind::kJpeg, TrailerKind::kNone, 0, false, false},
    {"ZerosFillAndAStrayEnd", plain_photo, [] { return padded_photo().trailer; }, ImageKind::kJpeg,
     TrailerKind::kPadding, 0, false, false},
    {"ContainerDirectory", [] { return google_motion_photo().image; }, [] { return google_motion_photo().trailer; },
     ImageKind::kJpeg, TrailerKind::kMotionPhoto, google_motion_photo().video.size(), true, false},
    {"ContainerDirectoryWithPrimaryPadding",
     [] { return photo_jpeg({xmp_segment(container_xmp(video().size(), 16))}); },
     [] { return join(std::vector<uint8_t>(16, 0), video()); }, ImageKind::kJpeg, TrailerKind::kMotionPhoto,
     16 + video().size(), true, false},
    {"ContainerDirectoryAsElements", [] { return photo_jpeg({xmp_segment(element_form_xmp(video().size()))}); },
     video, ImageKind::kJpeg, TrailerKind::kMotionPhoto, video().size(), true, false},
    {"ProgressiveMotionPhoto",
     [] {
       // A progressive image has several scans, so the search for its end has to go on past the
       // first one. The flat grey samples, 40 * 24 * 3 = 2880 bytes, are enough, as only the
       // structure matters here.
       JpegFixture f;
       f.width = 40;
       f.height = 24;
       f.samples.assign(size_t(40) * 24 * 3, 128);
       f.progressive = true;
       f.segments = {xmp_segment(container_xmp(video().size()))};
       return encode_jpeg(f);
     },
     video, ImageKind::kJpeg, TrailerKind::kMotionPhoto, video().size(), true, false},
    // A directory that claims more than follows the image would point into the image.
    {"ContainerLongerThanTheTrailer", [] { return photo_jpeg({xmp_segment(container_xmp(video().size() + 1))}); },
     video, ImageKind::kJpeg, TrailerKind::kUnknown, 0, false, false},
    {"MicroVideoOffset", [] { return micro_video_photo().image; }, [] { return micro_video_photo().trailer; },
     ImageKind::kJpeg, TrailerKind::kMicroVideo, micro_video_photo().video.size(), true, false},
    {"MicroVideoOffsetPastTheImage", [] { return photo_jpeg({xmp_segment(micro_video_xmp(video().size() + 100))}); },
     video, ImageKind::kJpeg, TrailerKind::kUnknown, 0, false, false},
    {"SamsungTrailer", plain_photo, [] { return samsung_motion_photo().trailer; }, ImageKind::kJpeg,
     TrailerKind::kSamsung, samsung_motion_photo().trailer.size(), true, false},
    // The directory's record reaches back into the image.
    {"SamsungRecordInsideTheImage", plain_photo,
     [] {
       // One flipped bit keeps the trailer's length and the video's bytes, so the refusal has to
       // come from following the record. The index is the 16th byte from the end.
       std::vector<uint8_t> t = samsung_trailer(video());
       t[t.size() - 8 - 24 + 16] ^= 0x40;  // the record's distance back from the directory
       return t;
     },
     ImageKind::kJpeg, TrailerKind::kUnknown, 0, false, false},
    {"MultiPictureIndex", [] { return mpo_file().image; }, [] { return mpo_file().trailer; }, ImageKind::kJpeg,
     TrailerKind::kSecondPicture, 0, false, false},
    {"UltraHdrGainMap", [] { return mpo_first_picture(photo_jpeg({}, 3), {xmp_segment(gain_map_xmp())}); },
     [] { return photo_jpeg({}, 3); }, ImageKind::kJpeg, TrailerKind::kSecondPicture, 0, false, true},
    {"AppendedPictureAfterAZero", plain_photo, [] { return join({0}, photo_jpeg({}, 4)); }, ImageKind::kJpeg,
     TrailerKind::kSecondPicture, 0, false, false},
    {"UnknownBytes", plain_photo, [] { return unknown_trailer_photo().trailer; }, ImageKind::kJpeg,
     TrailerKind::kUnknown, 0, false, false},
    // An Exif thumbnail holds its own end-of-image marker; the segment's length steps over it.
    {"ThumbnailInAnAppSegment",
     [] {
       // With an empty trailer, a search that stopped at the inner FF D9 would report the rest of
       // the image as trailing data and fail on both image_end and size.
       JpegSegment thumbnail;
       thumbnail.marker = 0xE1;
       thumbnail.data = {'E', 'x', 'i', 'f', 0, 0, 0xFF, 0xD8, 0xFF, 0xD9};
       return photo_jpeg({thumbnail});
     },
     nothing, ImageKind::kJpeg, TrailerKind::kNone, 0, false, false},
    {"PngZeros", png_file, [] { return std::vector<uint8_t>(9, 0); }, ImageKind::kPng, TrailerKind::kPadding, 0,
     false, false},
    {"PngText", png_file, [] { return std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'}; }, ImageKind::kPng,
     TrailerKind::kUnknown, 0, false, false},
    {"PngAfterPng", png_file, png_file, ImageKind::kPng, TrailerKind::kSecondPicture, 0, false, false},
};

// The instantiated cases run under the suite name Cases/Classify, so the plain TEST further down
// can use the name Classify without a clash of fixtures.
class Classify : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(Classify, FindsTheImagesEndAndWhatFollows) {
  const ClassifyCase& c = GetParam();
  const std::vector<uint8_t> image = c.image();
  // An empty image means that its builder failed; stopping here keeps that from looking like a
  // wrong classification.
  ASSERT_FALSE(image.empty());
  const std::vector<uint8_t> file = join(image, c.trailer());
  const TrailingData t = find_trailing_data(c.kind, file.data(), file.size());
  EXPECT_EQ(t.image_end, image.size());
  EXPECT_EQ(t.size, file.size() - image.size());
  // Compared as int so that a failure prints plain numbers.
  EXPECT_EQ(int(t.kind), int(c.expected));
  EXPECT_EQ(t.described, c.described);
  EXPECT_EQ(t.video, c.video);
  EXPECT_EQ(t.gain_map, c.gain_map);
  // Ties the helper to the table: it must be true for just those kinds whose row has a non-zero
  // described value.
  EXPECT_EQ(located_from_end(t.kind), c.described != 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Classify, ::testing::ValuesIn(kClassify),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Classify, AFileWithoutAnEndHasNothingAfterIt) {
  std::vector<uint8_t> file = google_motion_photo().whole();
  // Drops the video and the last 10 bytes of the image, its end marker among them. Without an end,
  // the whole file counts as image: image_end is the file's size and nothing is left to classify.
  file.resize(google_motion_photo().image.size() - 10);  // cut inside the coded image
  const TrailingData t = find_trailing_data(ImageKind::kJpeg, file.data(), file.size());
  EXPECT_EQ(int(t.kind), int(TrailerKind::kNone));
  EXPECT_EQ(t.image_end, file.size());
  EXPECT_EQ(t.size, 0u);
}

TEST(TrailingWords, SayHowMuchAndWhat) {
  // The rows fix the rounding and the units: below 1000 the count is exact, with a singular for 1,
  // and above that the steps are decimal with one digit, so 7817 becomes 7.8 kB and 1800000
  // becomes 1.8 MB. The video flag changes the words for a Samsung trailer, the gain_map flag
  // those for a second picture.
  const struct {
    size_t size;
    TrailerKind kind;
    bool video;
    const char* words;
    bool gain_map = false;
  } cases[] = {
      {1, TrailerKind::kPadding, false, "1 byte after its image: padding"},
      {999, TrailerKind::kUnknown, false, "999 bytes after its image: unknown data"},
      {200000, TrailerKind::kUnknown, false, "200.0 kB after its image: unknown data"},
      {1800000, TrailerKind::kSecondPicture, false, "1.8 MB after its image: a second picture"},
      {6020, TrailerKind::kMotionPhoto, true, "6.0 kB after its image: a motion photo video"},
      {6020, TrailerKind::kSamsung, true, "6.0 kB after its image: a Samsung motion photo video"},
      {6020, TrailerKind::kSamsung, false, "6.0 kB after its image: Samsung trailer data"},
      {7817, TrailerKind::kSecondPicture, false, "7.8 kB after its image: a second picture (an HDR gain map)", true},
  };
  for (const auto& c : cases) {
    // The other fields keep their defaults, so the words must follow from the four set here.
    TrailingData t;
    t.size = c.size;
    t.kind = c.kind;
    t.video = c.video;
    t.gain_map = c.gain_map;
    EXPECT_EQ(trailing_words(t), c.words);
  }
}

// The check of a carried trailer, on a new image made independently of the engine.
struct CarryCase {
  const char* name;
  // Edits the joined file in place; image_end is where the trailer starts in it.
  void (*change)(std::vector<uint8_t>& file, size_t image_end);
  const char* failure;  // part of the reason, or nullptr for a pass
};

// The first edits damage the trailer under an intact directory, the last two keep the trailer and
// damage the directory, so each of the two failure texts is reached on its own.
const CarryCase kCarry[] = {
    {"Unchanged", [](std::vector<uint8_t>&, size_t) {}, nullptr},
    {"AByteOfTheVideoChanged", [](std::vector<uint8_t>& f, size_t end) { f[end + 100] ^= 1; }, "source's bytes"},
    {"VideoCut", [](std::vector<uint8_t>& f, size_t) { f.resize(f.size() - 1); }, "source's bytes"},
    {"VideoMissing", [](std::vector<uint8_t>& f, size_t end) { f.resize(end); }, "source's bytes"},
    {"DirectoryLost",
     [](std::vector<uint8_t>& f, size_t end) {
       // Copied out first, because f is then replaced by another image followed by these same
       // bytes. That image has no XMP, so the bytes match and only the description is missing.
       const std::vector<uint8_t> video(f.begin() + long(end), f.end());
       f = join(photo_jpeg({}, 7), video);
     },
     "no longer describes"},
    {"DirectoryLengthChanged",
     [](std::vector<uint8_t>& f, size_t end) {
       // The bytes stay whole, but the new directory gives a length one less than the trailer has,
       // so it would point one byte past the video's start.
       const std::vector<uint8_t> video(f.begin() + long(end), f.end());
       f = join(photo_jpeg({xmp_segment(container_xmp(video.size() - 1))}, 7), video);
     },
     "no longer describes"},
};

class CarriedTrailerCheck : public ::testing::TestWithParam<CarryCase> {};

TEST_P(CarriedTrailerCheck, PassesOnlyTheSameBytesStillDescribed) {
  const CarryCase& c = GetParam();
  const TrailerFile source = google_motion_photo();
  const std::vector<uint8_t> input = source.whole();
  CarriedTrailer carried;
  carried.found = find_trailing_data(ImageKind::kJpeg, input.data(), input.size());
  ASSERT_EQ(int(carried.found.kind), int(TrailerKind::kMotionPhoto));
  // Points into input without owning it, so input has to stay alive and unchanged until the check
  // has run.
  carried.bytes = input.data() + carried.found.image_end;
  carried.size = carried.found.size;

  // Another picture with the same XMP, as a rewrite would make it.
  const std::vector<uint8_t> image = photo_jpeg({xmp_segment(container_xmp(source.video.size()))}, 6);
  std::vector<uint8_t> file = join(image, source.trailer);
  // Gets the new image's size, not the source's image_end, as the two images need not have the
  // same length.
  c.change(file, image.size());
  const Verdict v = verify_carried_trailer(carried, file);
  if (!c.failure) {
    EXPECT_TRUE(v.ok) << v.reason;
  } else {
    EXPECT_FALSE(v.ok);
    // A refusal for some other cause would hide a broken check, so the reason must hold the row's
    // text as well as the word "check".
    EXPECT_NE(v.reason.find(c.failure), std::string::npos) << v.reason;
    EXPECT_NE(v.reason.find("check"), std::string::npos) << v.reason;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CarriedTrailerCheck, ::testing::ValuesIn(kCarry),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
