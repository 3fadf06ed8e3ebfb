// A read-only view of a JPEG's quantised coefficients that the library holds in memory: the rows
// of blocks of every component, the frame's geometry and the quantisation tables. A check can
// compare a transcoded result against a source read once, without reading the source again; the
// fingerprint taken when the view is made tells whether anything wrote into the blocks since.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

struct DecompressorRecord;

struct JpegComponentView {
  const JBLOCKROW* rows = nullptr;  // height_in_blocks rows of width_in_blocks blocks
  JDIMENSION width_in_blocks = 0;
  JDIMENSION height_in_blocks = 0;
  int h_samp = 1;
  int v_samp = 1;
  bool has_quant = false;
  UINT16 quant[DCTSIZE2] = {};  // natural order, the table the coefficients were read with
};

struct JpegCoefficientsView {
  int components = 0;
  J_COLOR_SPACE colour_space = JCS_UNKNOWN;
  int precision = 8;
  JDIMENSION width = 0;
  JDIMENSION height = 0;
  int max_h = 1;
  int max_v = 1;
  JpegComponentView comp[MAX_COMPONENTS];
  uint64_t fingerprint = 0;  // of every block, taken when the view was made
};

// Makes the view of the arrays that jpeg_read_coefficients returned for d (fully in memory, as
// the library keeps them without a backing store), with the fingerprint. The row pointers live in
// d's image pool. False when the library fails or the frame cannot be described.
bool view_coefficients(DecompressorRecord* d, jvirt_barray_ptr* arrays, JpegCoefficientsView* view);

// A 64-bit fingerprint of every block of every component, in order.
uint64_t coefficients_fingerprint(const JpegCoefficientsView& view);
