// The per-file meaning of the JPEG switches, settled from what the inspection found.
#pragma once

struct Job;

// Adjusts rotate, srgb, mode, is_grey, has_iccp, keep_iccp, keep_exif_orientation, grey_convert
// and jpg_level; a CMYK file under "-strip" that cannot be converted is refused (failed = kJobRefused).
void settle_jpeg_options(Job* job);
