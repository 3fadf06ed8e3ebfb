#include "core/engine/jpeg_error.h"

namespace {

// Per thread and scoped: set only by SilencedJpegWarnings for the length of one call.
thread_local bool jpeg_warnings_silenced = false;

// Returns to the setjmp frame of the operation; the frame owns only plain pointers, so nothing
// with a destructor is jumped over.
[[noreturn]] void jump_back(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  std::longjmp(manager->jump, 1);
}

// The library's own output: its message text and a newline on standard error.
void print_warning(j_common_ptr cinfo) {
  if (jpeg_warnings_silenced) return;
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  std::fprintf(stderr, "%s\n", text);
}

}  // namespace

jpeg_error_mgr* init_jpeg_error(JpegErrorManager* manager) {
  jpeg_error_mgr* err = jpeg_std_error(&manager->pub);
  err->error_exit = jump_back;
  err->output_message = print_warning;
  return err;
}

SilencedJpegWarnings::SilencedJpegWarnings() : outer_(jpeg_warnings_silenced) { jpeg_warnings_silenced = true; }
SilencedJpegWarnings::~SilencedJpegWarnings() { jpeg_warnings_silenced = outer_; }
