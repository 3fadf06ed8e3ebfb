// The error manager shared by every libjpeg object of the JPEG path. A fatal library error
// long-jumps back to the frame that armed it instead of ending the process. Warnings are printed
// in the library's own words on standard error, unless the thread runs inside a
// SilencedJpegWarnings scope (the library API: a caller's standard error is not ours to write).
#pragma once
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct JpegErrorManager {
  jpeg_error_mgr pub;  // first member, so the library's pointer converts back to this record
  std::jmp_buf jump;
};

// Fills the manager with the library's defaults and replaces the fatal exit and the output of
// warnings.
jpeg_error_mgr* init_jpeg_error(JpegErrorManager* manager);

// While one lives, the warnings of libjpeg objects used on this thread go nowhere. The JPEG path
// runs on the thread of the engine call, so a scope around the call covers all of its objects.
class SilencedJpegWarnings {
 public:
  SilencedJpegWarnings();
  ~SilencedJpegWarnings();
  SilencedJpegWarnings(const SilencedJpegWarnings&) = delete;
  SilencedJpegWarnings& operator=(const SilencedJpegWarnings&) = delete;

 private:
  bool outer_;
};
