/*
 * Sets the libjpeg fields that decide entropy coding, markers and scan order for one effort level.
 */
#include "core/jpg/jpeg_compressor_config.h"

void configure_jpeg_compressor(jpeg_compress_struct* cinfo, unsigned level, const ScanScript* script) {
  cinfo->write_JFIF_header = FALSE;
  cinfo->write_Adobe_marker = FALSE;
  cinfo->arith_code = FALSE;
  // Without a scan script libjpeg writes sequentially, which levels 0 and 1 keep.
  cinfo->num_scans = 0;
  cinfo->scan_info = nullptr;
  if (level == 0) {
    cinfo->optimize_coding = FALSE;
    return;
  }
  cinfo->optimize_coding = TRUE;
  if (level == 1) return;
  if (level >= 3 && script && script->count > 0) {
    cinfo->scan_info = script->scans;
    cinfo->num_scans = script->count;
    return;
  }
  jpeg_simple_progression(cinfo);
}
