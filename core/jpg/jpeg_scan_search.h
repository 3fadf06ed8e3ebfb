// The engine's own progressive scan optimisation: estimates the exact entropy-coded size of
// candidate scans from the quantised coefficients and assembles the smallest script.
#pragma once
#include <cstdint>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "core/jpg/jpeg_compressor_config.h"

// Read-only view of one component's coefficient blocks.
struct ComponentCoefficients {
  const JBLOCKROW* rows = nullptr;  // height_in_blocks rows of width_in_blocks blocks
  uint32_t width_in_blocks = 0;
  uint32_t height_in_blocks = 0;
  int h_samp = 1;
  int v_samp = 1;
};

struct CoefficientImage {
  int count = 0;
  ComponentCoefficients components[MAX_COMPONENTS];
  uint32_t mcus_per_row = 0;  // geometry of an interleaved scan
  uint32_t mcu_rows = 0;
};

// Fills script with the smallest progressive script found for the image (count stays 0 when the
// image cannot be described, so the caller falls back to the standard script). Level 4 searches
// a wider set of splits and approximation depths than level 3. Past deadline_ns (steady-clock
// nanoseconds, 0 none), looked at between components, the search gives up the same way.
void search_scan_script(const CoefficientImage& image, unsigned level, ScanScript* script, uint64_t deadline_ns = 0);
