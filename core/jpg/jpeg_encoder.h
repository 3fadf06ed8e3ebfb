// The lossy JPEG encoder: RGB pixels in, a complete baseline JPEG stream out, with the metadata
// segments placed in a fixed order. Quantisation (trellis, adaptive quantisation) is done here;
// libjpeg only writes the coefficients and the entropy-coded data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Chroma modes, numbered as the encoder parameters have always numbered them.
enum class ChromaMode : uint8_t { k420 = 1, k444 = 3, kGrey = 4 };

// Metadata written around the frame. Empty members produce nothing.
struct JpegMetadata {
  std::vector<uint8_t> exif;         // Exif payload without the "Exif\0\0" prefix (one APP1)
  std::vector<uint8_t> xmp;          // XMP packet without its namespace prefix (one APP1)
  std::vector<uint8_t> iccp;         // the whole ICC profile (split over APP2 segments)
  std::vector<uint8_t> app_markers;  // complete segments (FF, code, length, data), written unchanged
  // Complete XMP segments (the standard packet and its extension) written unchanged where the XMP
  // APP1 goes, for XMP that must reach the new file byte for byte.
  std::vector<uint8_t> xmp_segments;
};

struct JpegEncoderParams {
  ChromaMode chroma_mode = ChromaMode::k420;
  bool optimize_huffman = true;       // per-image Huffman tables instead of the standard ones
  bool adaptive_quantization = true;  // rate-distortion weight follows each block's activity
  bool adaptive_bias = true;          // frequency-dependent dead zone for plain rounding
  bool trellis = true;                // rate-distortion choice of each block's coefficients
  float quality = 75.0f;              // 1..100 on the usual IJG scale
  JpegMetadata metadata;
  bool quiet_warnings = false;  // the JPEG library's warnings go nowhere
};

// Largest payloads that fit one segment (65533 data bytes minus each segment's own header).
constexpr size_t kMaxExifPayload = 65527;
constexpr size_t kMaxXmpPayload = 65504;
constexpr size_t kMaxIccPiece = 65519;

// Rate-distortion weights of the trellis; the defaults are what the engine uses, other values are
// for measuring.
struct JpegEncoderTuning {
  float lambda = 0.12f;       // squared quantisation steps worth one bit
  float aq_strength = 0.35f;  // exponent of a block's activity ratio that scales lambda
  float aq_min = 0.5f;        // limits of that scale
  float aq_max = 2.0f;
  float distortion_gamma = 0.0f;  // 0 weighs errors in quantisation steps, 1 in pixel values
  float chroma_table_scale = 1.0f;  // multiplies the chroma quantisation steps
  // Halfway between the standard luma table and its mean: measured (bench/jpeg/jpeg_encoder_features.py)
  // to save bytes at equal butteraugli distance and at equal SSIM.
  float luma_table_flatten = 0.5f;  // 0 standard shape .. 1 every luma step equal to the mean
  int chroma_refine_steps = 3;    // 4:2:0: steps fitting the halved chroma to the decoder's upsampling
};

// Encodes width x height RGB pixels (rows stride bytes apart) and replaces out with the stream:
// SOI, app_markers, Exif APP1, ICC APP2 segments, XMP APP1, xmp_segments, then the frame. Returns
// false and leaves out empty when the input or a metadata payload cannot be written.
bool encode_jpeg(const uint8_t* rgb, uint32_t width, uint32_t height, size_t stride,
                 const JpegEncoderParams& params, std::vector<uint8_t>& out);
bool encode_jpeg(const uint8_t* rgb, uint32_t width, uint32_t height, size_t stride,
                 const JpegEncoderParams& params, const JpegEncoderTuning& tuning, std::vector<uint8_t>& out);
