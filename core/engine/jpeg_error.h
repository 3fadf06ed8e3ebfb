// The error manager shared by every libjpeg object of the JPEG path. A fatal library error
// long-jumps back to the frame that armed it instead of ending the process. Warnings are printed
// in the library's own words on standard error, unless the manager is quiet (the library API: a
// caller's standard error is not ours to write).
#pragma once
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct JpegErrorManager {
  jpeg_error_mgr pub;  // first member, so the library's pointer converts back to this record
  std::jmp_buf jump;
  bool quiet = false;  // warnings go nowhere
};

// Fills the manager with the library's defaults and replaces the fatal exit and the output of
// warnings (printed, or dropped when quiet).
jpeg_error_mgr* init_jpeg_error(JpegErrorManager* manager, bool quiet);
