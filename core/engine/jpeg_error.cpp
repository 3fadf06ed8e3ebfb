#include "core/engine/jpeg_error.h"

namespace {

// Returns to the setjmp frame of the operation; the frame owns only plain pointers, so nothing
// with a destructor is jumped over.
[[noreturn]] void jump_back(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  std::longjmp(manager->jump, 1);
}

}  // namespace

jpeg_error_mgr* init_jpeg_error(JpegErrorManager* manager) {
  jpeg_error_mgr* err = jpeg_std_error(&manager->pub);
  err->error_exit = jump_back;
  return err;
}
