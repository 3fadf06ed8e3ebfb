// Animated-PNG helpers for the tests: building small animations in code, and a reference
// compositor that plays an animation as a browser does, decoding every frame's data with libpng
// as a standalone PNG (independent of the engine's decoder).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace testsupport {

struct FixtureFrame {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  uint16_t delay_num = 1, delay_den = 10;
  uint8_t dispose_op = 0, blend_op = 0;
  std::vector<uint8_t> samples;  // width x height pixels of the animation's channel count
};

// An animation of 8-bit frames with `channels` (1..4) samples a pixel; the first frame is the
// default image. Frame data is written as one IDAT / fdAT chunk per frame.
std::vector<uint8_t> build_apng(uint32_t width, uint32_t height, int channels,
                                const std::vector<FixtureFrame>& frames, uint32_t num_plays = 0);

// The same with 16-bit samples (two bytes each, most significant first, in samples), written
// unfiltered; default_hidden puts the first frame's data before the first fcTL, as a default image
// outside the animation.
std::vector<uint8_t> build_apng16(uint32_t width, uint32_t height, int channels,
                                  const std::vector<FixtureFrame>& frames, bool default_hidden);

struct PlayedFrame {
  Image canvas;             // what is shown while the frame is displayed
  uint16_t delay_num = 0;
  uint16_t delay_den = 0;   // as stored; 0 counts as 100
};

struct Playback {
  uint32_t num_plays = 0;
  bool animated = false;            // false for a plain PNG, which shows one picture for good
  Image default_image;              // what a viewer without animation support shows (the IDAT)
  std::vector<PlayedFrame> frames;  // in display order, the hidden default image left out
};

// False when the file is not a well-formed animation (or plain PNG, which plays as one frame).
bool play_apng(const std::vector<uint8_t>& file, Playback& out);

// For an animation whose default image is not part of it (IDAT before the first fcTL): the same
// animation with its first frame's data as the default image, sequence numbers renumbered from 0.
// Empty when the file has no such layout.
std::vector<uint8_t> promote_first_frame(const std::vector<uint8_t>& file);

// The reverse: the first frame's fcTL (before the IDAT) is dropped, so its data becomes a default
// image outside the animation; acTL counts one frame less, sequence numbers renumbered from 0.
// Empty when the first fcTL does not precede the IDAT.
std::vector<uint8_t> move_default_out_of_animation(const std::vector<uint8_t>& file);

// The first chunk of that type, complete (length, type, data, CRC); empty when there is none.
std::vector<uint8_t> first_chunk(const std::vector<uint8_t>& png, const std::string& type);

// Same default image, same loop count, same total duration, and at every moment the two show the
// same visible pixels. A still picture matches an animation whose every frame shows that picture.
// On a mismatch, why is filled in.
bool same_animation(const Playback& a, const Playback& b, std::string& why);

}  // namespace testsupport
