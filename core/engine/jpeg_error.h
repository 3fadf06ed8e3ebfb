// The error manager shared by every libjpeg object of the JPEG path. A fatal library error
// long-jumps back to the frame that armed it instead of ending the process; warnings keep the
// library's own handler and may reach the standard error stream.
#pragma once
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct JpegErrorManager {
  jpeg_error_mgr pub;  // first member, so the library's pointer converts back to this record
  std::jmp_buf jump;
};

// Fills the manager with the library's defaults and replaces the fatal exit.
jpeg_error_mgr* init_jpeg_error(JpegErrorManager* manager);
