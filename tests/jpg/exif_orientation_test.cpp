/*
 * Checks how the orientation value is read from an Exif segment held in memory, in either byte
 * order. A well-formed segment is built first, then one field at a time is damaged or the end cut
 * off, and the reader must answer kExifOrientationNone without leaving the buffer. In the damaged
 * cases the segment is little-endian: byte order at 6, magic at 8, directory offset at 10, entry
 * count at 14, first entry at 16.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/jpg/exif_orientation.h"
#include "support/jpeg_support.h"

namespace {

using testsupport::exif_with_orientation;

int probe(const std::vector<uint8_t>& d) { return read_exif_orientation(d.data(), d.size()); }

TEST(ExifOrientation, ReadsTheValueInBothByteOrders) {
  for (unsigned v : {1u, 3u, 6u, 8u}) {
    EXPECT_EQ(probe(exif_with_orientation(v, true)), int(v));
    EXPECT_EQ(probe(exif_with_orientation(v, false)), int(v));
  }
}

// The reader does not check the range 1 to 8, so its callers must do so before they use the value.
TEST(ExifOrientation, ReturnsOutOfRangeValuesForTheCallerToJudge) {
  EXPECT_EQ(probe(exif_with_orientation(0)), 0);
  EXPECT_EQ(probe(exif_with_orientation(9)), 9);
}

struct Broken {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> damage;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case name in messages
// instead of the raw bytes of the struct.
void PrintTo(const Broken& b, std::ostream* os) { *os << b.name; }

class ExifOrientationBroken : public ::testing::TestWithParam<Broken> {};

// The undamaged segment holds 6, which the first test reads back, so a missing value here is due
// to the damage alone.
TEST_P(ExifOrientationBroken, GivesNone) {
  std::vector<uint8_t> d = exif_with_orientation(6);
  GetParam().damage(d);
  EXPECT_EQ(probe(d), kExifOrientationNone);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExifOrientationBroken,
    ::testing::Values(
        Broken{"NotExif", [](std::vector<uint8_t>& d) { d[0] = 'X'; }},
        Broken{"NoZeroBytes", [](std::vector<uint8_t>& d) { d[5] = 1; }},
        Broken{"BadByteOrder", [](std::vector<uint8_t>& d) { d[6] = 'X'; }},
        Broken{"BadMagic", [](std::vector<uint8_t>& d) { d[8] = 0x2B; }},
        Broken{"TooShort", [](std::vector<uint8_t>& d) { d.resize(17); }},
        Broken{"IfdOffsetHighBits", [](std::vector<uint8_t>& d) { d[12] = 1; }},
        Broken{"IfdOutsideSegment", [](std::vector<uint8_t>& d) { d[10] = 200; }},
        Broken{"NoEntries", [](std::vector<uint8_t>& d) { d[14] = 0; }},
        Broken{"OtherTag", [](std::vector<uint8_t>& d) { d[16] = 0x13; }},
        // The entry is cut: its 12 bytes no longer fit in the segment.
        Broken{"EntryCut", [](std::vector<uint8_t>& d) { d.resize(6 + 8 + 2 + 11); }},
        // A huge count must not walk past the segment.
        Broken{"HugeCount", [](std::vector<uint8_t>& d) {
                 // The count becomes 65535 and the first tag changes from 0x0112 to 0x0113.
                 // Without the tag change the reader would find its value in the first entry and
                 // never step towards the end.
                 d[14] = 0xFF;
                 d[15] = 0xFF;
                 d[16] = 0x13;
               }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExifOrientation, NullOrEmptyDataIsNone) {
  EXPECT_EQ(read_exif_orientation(nullptr, 0), kExifOrientationNone);
  // One matching first letter is not enough: the length has to be checked before the rest of the
  // signature is compared.
  uint8_t one = 'E';
  EXPECT_EQ(read_exif_orientation(&one, 1), kExifOrientationNone);
}

}  // namespace
