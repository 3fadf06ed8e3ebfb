/*
 * Checks which metadata of a JPEG is carried over: the Exif, XMP and ICC payloads, and the APP
 * segments copied unchanged. Small helpers build segments byte by byte, and collect_metadata sorts
 * a list of them into a JpegMetadata according to the Job's strip level and flags. The order of
 * the segments is part of most cases, because the first payload of a kind wins and extended XMP
 * counts only after the packet that announces it. Joining ICC pieces, storing a first payload and
 * assembling extended XMP are also tested on their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/jpg/jpeg_metadata.h"
#include "support/jpeg_support.h"
#include "tests/jpg/jpeg_job.h"

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

JpegSegment seg(uint8_t marker, const std::vector<uint8_t>& data) { return JpegSegment{marker, data}; }

JpegSegment icc_piece(int seq, int count, const std::string& piece) {
  // The explicit length of 12 keeps the NUL that ends the signature; without it the string would
  // stop before that byte. Number and count are not checked, so that invalid sets can be built.
  std::vector<uint8_t> d = bytes(std::string("ICC_PROFILE\0", 12));
  d.push_back(uint8_t(seq));
  d.push_back(uint8_t(count));
  d.insert(d.end(), piece.begin(), piece.end());
  return seg(0xE2, d);
}

JpegSegment exif(unsigned orientation) { return seg(0xE1, testsupport::exif_with_orientation(orientation)); }

JpegSegment xmp(const std::string& packet) {
  // 29 is the 28 characters of the identifier and its NUL. The packet follows directly.
  return seg(0xE1, bytes(std::string("http://ns.adobe.com/xap/1.0/\0", 29) + packet));
}

const std::string kExtended = "The quick brown fox jumps over the lazy dog";
// The digest serves both as the GUID in each extension piece and as the value announced by the
// standard packet. It must be recomputed if the text above changes.
const std::string kExtendedDigest = "9E107D9D372BB6826BD81D3542A419D6";  // MD5 of kExtended (RFC 1321)

// Builds one piece of extended XMP: a 35-byte identifier with its NUL, the 32-character GUID, the
// full length, this piece's offset, then the data, which therefore starts at byte 75. Length and
// offset are free, so they can contradict the data.
JpegSegment extended_piece(const std::string& guid, uint32_t full, uint32_t offset, const std::string& piece) {
  std::string d = std::string("http://ns.adobe.com/xmp/extension/\0", 35) + guid;
  // Writes both numbers in big-endian order, highest byte first: 43 becomes 00 00 00 2B.
  for (uint32_t v : {full, offset})
    for (int s = 24; s >= 0; s -= 8) d.push_back(char((v >> s) & 0xFF));
  return seg(0xE1, bytes(d + piece));
}

std::string announcing(const std::string& digest) { return "<x xmpNote:HasExtendedXMP=\"" + digest + "\"/>"; }

// Gives the segment as it appears in a file. It uses the tested code's own append_segment, so
// comparisons with it check which segments are copied and in what order, not how they are encoded.
std::vector<uint8_t> raw(const JpegSegment& s) {
  std::vector<uint8_t> out;
  append_segment(s.marker, s.data, out);
  return out;
}

const JpegSegment kJfif = seg(0xE0, bytes(std::string("JFIF\0\1\1", 7)));
const JpegSegment kApp13 = seg(0xED, bytes("Photoshop 3.0"));
const JpegSegment kAdobe = seg(0xEE, bytes("Adobe\0d"));

// One row sets the strip level and flags and states what must survive. expect_raw lists the copied
// segments in output order.
struct PolicyCase {
  const char* name;
  int strip;
  unsigned orientation;
  bool keep_exif_orientation;
  bool srgb;
  bool expect_exif, expect_xmp, expect_icc;
  std::vector<JpegSegment> expect_raw;
};

TEST(CollectMetadata, FollowsTheStripLevel) {
  // At the default level APP13 shares the fate of Exif: it is copied when the Exif before it was
  // taken and dropped when that was not, while APP14 stays in both cases.
  const std::vector<PolicyCase> cases = {
      {"nostrip drops the leading JFIF, keeps APP13 after the taken Exif", 0, 1, true, false, true, true, true,
       {kApp13, kAdobe}},
      {"default keeps Exif of orientation 6 and what follows it", 1, 6, true, false, true, false, true,
       {kApp13, kAdobe}},
      {"default drops Exif once the orientation was applied", 1, 6, false, false, false, false, true, {kAdobe}},
      {"default drops Exif of orientation 1", 1, 1, true, false, false, false, true, {kAdobe}},
      {"sRGB conversion drops the profile and APP14", 1, 1, true, true, false, false, false, {}},
  };
  for (const PolicyCase& c : cases) {
    // File order: JFIF, Exif, APP13, ICC, XMP, APP14.
    const std::vector<JpegSegment> segs = {kJfif, exif(c.orientation), kApp13, icc_piece(1, 1, "PROFILE"),
                                           xmp("<packet/>"), kAdobe};
    Job job = make_jpeg_job(1000);
    // The fields are set on the finished Job, past the derivation of options, so each row controls
    // them directly. keep_iccp is the opposite of srgb, as after a successful conversion.
    job.strip = uint8_t(c.strip);
    job.keep_exif_orientation = c.keep_exif_orientation;
    job.srgb = c.srgb;
    job.keep_iccp = !c.srgb;
    JpegMetadata m;
    collect_metadata(segment_views(segs), job, m);
    EXPECT_EQ(!m.exif.empty(), c.expect_exif) << c.name;
    if (c.expect_exif) {
      // The segment's data starts with the 6-byte Exif identifier, which is not part of the stored
      // payload.
      EXPECT_EQ(m.exif, std::vector<uint8_t>(segs[1].data.begin() + 6, segs[1].data.end())) << c.name;
    }
    EXPECT_EQ(m.xmp == bytes("<packet/>"), c.expect_xmp) << c.name;
    EXPECT_EQ(m.iccp == bytes("PROFILE"), c.expect_icc) << c.name;
    // The check before this one only shows that the profile differs from PROFILE; this one makes
    // sure that a dropped profile leaves nothing behind.
    EXPECT_EQ(m.iccp.empty(), !c.expect_icc) << c.name;
    std::vector<uint8_t> expected_raw;
    for (const JpegSegment& s : c.expect_raw) {
      auto r = raw(s);
      expected_raw.insert(expected_raw.end(), r.begin(), r.end());
    }
    EXPECT_EQ(m.app_markers, expected_raw) << c.name;
  }
}

TEST(CollectMetadata, FirstExifAndXmpWin) {
  Job job = make_jpeg_job(1000);
  job.strip = 0;
  JpegMetadata m;
  // The two Exif segments differ in orientation and the two packets in text, so the result shows
  // which one was taken.
  collect_metadata(segment_views({exif(3), exif(6), xmp("first"), xmp("second")}), job, m);
  const JpegSegment first = exif(3);
  EXPECT_EQ(m.exif, std::vector<uint8_t>(first.data.begin() + 6, first.data.end()));
  EXPECT_EQ(m.xmp, bytes("first"));
}

TEST(CollectMetadata, InconsistentIccSetDropsAllMetadata) {
  Job job = make_jpeg_job(1000);
  job.strip = 0;
  JpegMetadata m;
  // Two pieces both claim to be number 1 of 2. Exif and APP13 come before them and must go too, so
  // the verdict on the profile has to reach what precedes it.
  collect_metadata(segment_views({exif(6), kApp13, icc_piece(1, 2, "A"), icc_piece(1, 2, "B"), xmp("x")}), job, m);
  EXPECT_TRUE(m.exif.empty() && m.xmp.empty() && m.iccp.empty() && m.app_markers.empty());
}

// The verdict separates a file without a profile (kNone) from one with a broken set (kInvalid). In
// both cases the profile must stay empty.
struct IccCase {
  const char* name;
  std::vector<JpegSegment> segments;
  IccAssembly verdict;
  std::string profile;
};

TEST(AssembleIccSegments, ReassemblesBySequenceAndRejectsBadSets) {
  // In the last row the 14 bytes are the signature, number and count with no data after them. Such
  // a segment does not count as a piece at all, so the result is kNone and not kInvalid.
  const std::vector<IccCase> cases = {
      {"out of order 2, 1, 3", {icc_piece(2, 3, "BB"), icc_piece(1, 3, "A"), icc_piece(3, 3, "CCC")},
       IccAssembly::kProfile, "ABBCCC"},
      {"no segments", {kJfif}, IccAssembly::kNone, ""},
      {"duplicate sequence", {icc_piece(1, 2, "A"), icc_piece(1, 2, "B")}, IccAssembly::kInvalid, ""},
      {"counts differ", {icc_piece(1, 2, "A"), icc_piece(2, 3, "B")}, IccAssembly::kInvalid, ""},
      {"sequence zero", {icc_piece(0, 1, "A")}, IccAssembly::kInvalid, ""},
      {"count zero", {icc_piece(1, 0, "A")}, IccAssembly::kInvalid, ""},
      {"piece missing", {icc_piece(1, 3, "A"), icc_piece(3, 3, "C")}, IccAssembly::kInvalid, ""},
      {"too short to count", {seg(0xE2, bytes(std::string("ICC_PROFILE\0\1\1", 14)))}, IccAssembly::kNone, ""},
  };
  for (const IccCase& c : cases) {
    std::vector<uint8_t> profile;
    EXPECT_EQ(assemble_icc_segments(segment_views(c.segments), profile), c.verdict) << c.name;
    EXPECT_EQ(profile, bytes(c.profile)) << c.name;
  }
}

TEST(StoreFirstPayload, KeepsOnlyTheFirst) {
  std::vector<uint8_t> target;
  const uint8_t a[] = {1, 2}, b[] = {3};
  // The second call finds the target filled and must neither replace nor extend it.
  store_first_payload(a, 2, target);
  store_first_payload(b, 1, target);
  EXPECT_EQ(target, (std::vector<uint8_t>{1, 2}));
}

struct ExtendedCase {
  const char* name;
  std::vector<JpegSegment> segments;
  bool appended;
};

TEST(ExtendedXmp, ValidatedOnlyWithMatchingDigestAndAnnouncement) {
  const uint32_t n = uint32_t(kExtended.size());
  // The 43 characters are split into pieces of 10 and 33 bytes, at offsets 0 and 10.
  const std::string head = kExtended.substr(0, 10), tail = kExtended.substr(10);
  const std::string wrong = "00000000000000000000000000000000";
  // The extension is accepted when the packet announcing it comes first and the pieces fill the
  // full length and match the digest; their own order is free. One more piece after completion
  // spoils it again. In the last row 33 bytes at offset 41 would end at 74, past the announced 43.
  const std::vector<ExtendedCase> cases = {
      {"complete, pieces out of order",
       {xmp(announcing(kExtendedDigest)), extended_piece(kExtendedDigest, n, 10, tail),
        extended_piece(kExtendedDigest, n, 0, head)},
       true},
      {"digest does not match the content",
       {xmp(announcing(wrong)), extended_piece(wrong, n, 0, head), extended_piece(wrong, n, 10, tail)}, false},
      {"not announced by the standard packet",
       {xmp("<x/>"), extended_piece(kExtendedDigest, n, 0, head), extended_piece(kExtendedDigest, n, 10, tail)},
       false},
      {"pieces before the standard packet",
       {extended_piece(kExtendedDigest, n, 0, head), extended_piece(kExtendedDigest, n, 10, tail),
        xmp(announcing(kExtendedDigest))},
       false},
      {"incomplete", {xmp(announcing(kExtendedDigest)), extended_piece(kExtendedDigest, n, 0, head)}, false},
      {"a further piece after completion",
       {xmp(announcing(kExtendedDigest)), extended_piece(kExtendedDigest, n, 0, head),
        extended_piece(kExtendedDigest, n, 10, tail), extended_piece(kExtendedDigest, n, 0, head)},
       false},
      {"piece past the announced length",
       {xmp(announcing(kExtendedDigest)), extended_piece(kExtendedDigest, n, n - 2, tail)}, false},
  };
  for (const ExtendedCase& c : cases) {
    Job job = make_jpeg_job(1000);
    job.strip = 0;
    JpegMetadata m;
    collect_metadata(segment_views(c.segments), job, m);
    const std::string packet(m.xmp.begin(), m.xmp.end());
    // The size is compared first because the subtraction is unsigned: for a packet of 4 bytes, 4 -
    // 43 would wrap to a huge position. It also demands that something precedes the extension.
    const bool has_extension = packet.size() > kExtended.size() &&
                               packet.compare(packet.size() - kExtended.size(), kExtended.size(), kExtended) == 0;
    EXPECT_EQ(has_extension, c.appended) << c.name;
    EXPECT_EQ(packet.rfind("<x", 0), 0u) << c.name;  // the standard packet itself is kept
  }
}

// Found by fuzzing: a piece announcing a 4 GiB packet made the assembly buffer reserve it all.
TEST(ExtendedXmp, AnnouncedLengthBeyondTheFilesPiecesIsNeverAllocated) {
  ExtendedXmpState state;
  JpegMetadata m;
  state.xmp = &m.xmp;
  // Sets the amount of extension data at hand to 43 bytes, while the piece below announces 64 MiB,
  // that is 67108864.
  state.available = kExtended.size();
  const JpegSegment huge = extended_piece(kExtendedDigest, 64u << 20, 0, kExtended);
  // The function expects the data after the 35-byte identifier, so it starts at the GUID.
  collect_extended_xmp(huge.data.data() + 35, huge.data.size() - 35, state);
  // Capacity is checked and not size, since memory that is reserved but unused would leave the
  // size at 0.
  EXPECT_EQ(state.buffer.capacity(), 0u);
  EXPECT_FALSE(state.valid);

  // Whole files: the extension is left out as any incomplete one, even when well-formed pieces of
  // the same GUID follow, and the standard packet stays.
  const uint32_t n = uint32_t(kExtended.size());
  Job job = make_jpeg_job(1000);
  job.strip = 0;
  // One length is near the 32-bit limit, the other just one byte more than the first piece brings:
  // 44 against 43. The second piece states the right length and is complete, but must not rescue
  // the extension.
  for (uint32_t announced : {0xEEEEEEEEu, n + 1}) {
    collect_metadata(segment_views({xmp(announcing(kExtendedDigest)), extended_piece(kExtendedDigest, announced, 0, kExtended),
                      extended_piece(kExtendedDigest, n, 0, kExtended)}),
                     job, m);
    EXPECT_EQ(std::string(m.xmp.begin(), m.xmp.end()), announcing(kExtendedDigest)) << announced;
  }
}

TEST(ExtendedXmp, DefaultStripLevelDropsXmpEntirely) {
  Job job = make_jpeg_job(1000);
  const uint32_t n = uint32_t(kExtended.size());
  JpegMetadata m;
  // The extension is complete in a single piece and correctly announced, so the empty result comes
  // from the strip level, which is left at its default here.
  collect_metadata(segment_views({xmp(announcing(kExtendedDigest)), extended_piece(kExtendedDigest, n, 0, kExtended)}), job, m);
  EXPECT_TRUE(m.xmp.empty());
}

}  // namespace
