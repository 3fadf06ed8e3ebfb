// Quality estimate of an existing JPEG: finds its quantisation tables and tells which quality of
// the standard-table scaling (the scale of "-q=") matches a table best.
#pragma once
#include <cstddef>
#include <cstdint>

// A quantisation table in natural order.
struct QuantTable {
  uint16_t values[64];
};

// Walks the marker segments up to the first start of scan and collects the tables defined for
// slots 0 and 1 (luminance, chrominance by convention). Returns how many of the two slots were
// found (0 when the stream is not a JPEG or defines none); a slot not found is left as it was.
int find_jpeg_quantizer(const uint8_t* data, size_t size, QuantTable tables[2]);

// The quality 1..100 whose scaled standard table (luminance or chrominance) is closest to the
// table, by the sum of absolute differences; ties go to the higher quality. Tables written with
// and without the 8-bit limit are both recognised.
float estimate_jpeg_quality(const QuantTable& table, bool chroma);
