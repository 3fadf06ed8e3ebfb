#include "core/engine/jpeg_error.h"

namespace {

// Returns to the setjmp frame of the operation; the frame owns only plain pointers, so nothing
// with a destructor is jumped over.
[[noreturn]] void jump_back(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  std::longjmp(manager->jump, 1);
}

// The library's own output: its message text and a newline on standard error.
void print_warning(j_common_ptr cinfo) {
  if (reinterpret_cast<JpegErrorManager*>(cinfo->err)->quiet) return;
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  std::fprintf(stderr, "%s\n", text);
}

}  // namespace

jpeg_error_mgr* init_jpeg_error(JpegErrorManager* manager, bool quiet) {
  jpeg_error_mgr* err = jpeg_std_error(&manager->pub);
  manager->quiet = quiet;
  err->error_exit = jump_back;
  err->output_message = print_warning;
  return err;
}
