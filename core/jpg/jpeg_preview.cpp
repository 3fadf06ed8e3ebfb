/*
 * Turns JPEG bytes into an opaque PNG preview held in memory. With a resize set, a first decode
 * supplies the frame size that the scale choice needs; a second decode yields the pixels. These
 * become RGB, are resized, gain an alpha byte and are encoded. The job carries the dimensions
 * between steps, and its failed field reports errors.
 */
#include "core/jpg/jpeg_preview.h"

#include "core/jpg/jpeg_pixel_decode.h"
#include "core/jpg/jpeg_reencode_rules.h"
#include "core/engine/engine_result.h"
#include "core/engine/job.h"
#include "core/engine/resize.h"
#include "libs/png_encoder/encoder_entries.h"

void cmyk_to_rgb(std::vector<uint8_t>& pixels, size_t count) {
  // Ascending order makes this safe in place: pixel i is read whole before its write, which ends
  // at byte 3i+2, short of the next pixel at 4i+4.
  for (size_t i = 0; i < count; ++i) {
    // Adobe stores 255 - C and so on, so the stored values already are the light let through.
    const unsigned c = pixels[4 * i], m = pixels[4 * i + 1], y = pixels[4 * i + 2], k = pixels[4 * i + 3];
    // Adding 127 rounds to nearest: c=100, k=129 gives 13027 / 255 = 51, where plain truncation
    // gives 50.
    pixels[3 * i] = static_cast<uint8_t>((c * k + 127) / 255);
    pixels[3 * i + 1] = static_cast<uint8_t>((m * k + 127) / 255);
    pixels[3 * i + 2] = static_cast<uint8_t>((y * k + 127) / 255);
  }
  pixels.resize(count * 3);
}

void make_jpeg_preview(const std::vector<uint8_t>& jpeg, Job* job, EngineResult& out, bool write_failure_fails_file) {
  DecodedJpeg header;
  unsigned scale = 1;
  if (job->resize != 0) {
    // The scale depends on the frame size, which only the header tells.
    if (!decode_jpeg(jpeg, 8, false, job->quiet_warnings != 0, header)) {
      job->failed = kJobFailed;
      return;
    }
    job->width = header.header_width;
    job->height = header.header_height;
    choose_decode_scale(*job);
    scale = job->decode_scale;
  }
  DecodedJpeg decoded;
  if (!decode_jpeg(jpeg, scale, false, job->quiet_warnings != 0, decoded)) {
    job->failed = kJobFailed;
    return;
  }
  job->width = decoded.width;
  job->height = decoded.height;
  job->pixel_count = decoded.width * decoded.height;
  // Must precede the resize, which is told there are 3 channels.
  if (decoded.channels == 4) cmyk_to_rgb(decoded.pixels, job->pixel_count);
  job->channels = 3;
  resize_image(decoded.pixels, *job);

  std::vector<uint8_t> rgba(size_t(job->pixel_count) * 4);
  for (size_t i = 0; i < job->pixel_count; ++i) {
    rgba[4 * i] = decoded.pixels[3 * i];
    rgba[4 * i + 1] = decoded.pixels[3 * i + 1];
    rgba[4 * i + 2] = decoded.pixels[3 * i + 2];
    rgba[4 * i + 3] = 255;
  }
  // Frees the RGB pixels before encoding to lower peak memory.
  decoded = DecodedJpeg{};
  EncoderState state;
  state.encoder.zlibsettings.btype = 0;  // stored blocks: the front end wants speed, not size
  // Without this the encoder could pick a smaller colour type than RGBA.
  state.encoder.auto_convert = 0;
  state.info_png.color.colortype = LCT_RGBA;
  state.info_png.color.bitdepth = 8;
  std::vector<uint8_t> png;
  const unsigned status = encode_pixels(png, rgba, job->width, job->height, state, PaletteOrderParams{});
  job->failed = static_cast<uint8_t>(status);
  if (status != 0) return;
  out.previews.push_back(PreviewFile{kJpegViewPreviewName, std::move(png), write_failure_fails_file});
}
