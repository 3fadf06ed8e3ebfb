// Effort levels of the lossless transcoder, applied to a compressor that already holds the
// source's critical parameters.
#pragma once
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

// Room for the longest script the scan search builds.
constexpr int kMaxScriptScans = 64;

// A progressive scan script chosen for one image.
struct ScanScript {
  int count = 0;
  jpeg_scan_info scans[kMaxScriptScans];
};

// Level 0: sequential with the standard Huffman tables. Level 1: sequential with optimised
// tables. Level 2: optimised tables and the standard progressive script. Levels 3 and 4:
// optimised tables and the searched script (the standard progressive one when script is null
// or empty). No level writes a JFIF or Adobe marker of its own. The script must outlive the
// compression.
void configure_jpeg_compressor(jpeg_compress_struct* cinfo, unsigned level, const ScanScript* script);
