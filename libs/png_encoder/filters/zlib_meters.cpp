#include "libs/png_encoder/filters/zlib_meters.h"

#include <cstdlib>
#include <new>

namespace {

constexpr int kLevel = 9;
constexpr int kMemLevel = 9;
constexpr size_t kSinkSize = 1 << 16;

void apply_tuning(z_stream* s, const ZlibTuning& t) {
  deflateTune(s, t.good_length, t.max_lazy, t.nice_length, t.max_chain);
}

}  // namespace

int measuring_window_bits(size_t n) {
  int bits = 0;
  while (n > 1) {
    n >>= 1;
    ++bits;
  }
  bits += 1;
  return bits < 9 ? 9 : (bits > 15 ? 15 : bits);
}

RowMeter::RowMeter(bool filtered, int window_bits, ZlibTuning tuning, size_t max_input)
    : tuning_(tuning) {
  if (deflateInit2(&stream_, kLevel, Z_DEFLATED, -window_bits, kMemLevel,
                   filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK)
    return;
  ok_ = true;
  out_.resize(deflateBound(&stream_, static_cast<uLong>(max_input)) + 16);
}

RowMeter::~RowMeter() {
  if (ok_) deflateEnd(&stream_);
}

size_t RowMeter::measure(const uint8_t* data, size_t n) {
  // A reset restores the level's matcher settings, so the tuning goes on again every time.
  if (deflateReset(&stream_) != Z_OK) return 0;
  apply_tuning(&stream_, tuning_);
  stream_.next_in = const_cast<Bytef*>(data);
  stream_.avail_in = static_cast<uInt>(n);
  stream_.next_out = out_.data();
  stream_.avail_out = static_cast<uInt>(out_.size());
  const int rc = deflate(&stream_, Z_FINISH);
  return rc == Z_STREAM_END ? static_cast<size_t>(stream_.total_out) : 0;
}

// Memory of the streams. The running stream's blocks come from the heap; while a copy is being
// made, allocations are served from one block reserved for the scratch stream, which every copy
// reuses from its start. zlib hands the same allocator to the copy, so both paths meet here.
struct StreamMeter::Arena {
  uint8_t* block = nullptr;
  size_t capacity = 0;
  size_t used = 0;
  size_t heap_requested = 0;  // by the running stream: the copy asks for the same sizes
  bool copying = false;

  ~Arena() { std::free(block); }

  static voidpf allocate(voidpf opaque, uInt items, uInt size) {
    auto* a = static_cast<Arena*>(opaque);
    const size_t bytes = static_cast<size_t>(items) * size;
    if (!a->copying) {
      a->heap_requested += bytes + alignof(std::max_align_t);
      return std::calloc(items, size);
    }
    const size_t align = alignof(std::max_align_t);
    const size_t start = (a->used + align - 1) / align * align;
    if (start + bytes > a->capacity) return Z_NULL;
    a->used = start + bytes;
    return a->block + start;
  }
  static void release(voidpf opaque, voidpf address) {
    auto* a = static_cast<Arena*>(opaque);
    auto* p = static_cast<uint8_t*>(address);
    if (a->block && p >= a->block && p < a->block + a->capacity) return;  // reused, never freed
    std::free(address);
  }
};

StreamMeter::StreamMeter(bool filtered, int window_bits, ZlibTuning tuning)
    : arena_(new (std::nothrow) Arena) {
  if (!arena_) return;
  main_.zalloc = &Arena::allocate;
  main_.zfree = &Arena::release;
  main_.opaque = arena_.get();
  if (deflateInit2(&main_, kLevel, Z_DEFLATED, -window_bits, kMemLevel,
                   filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK)
    return;
  main_open_ = true;
  apply_tuning(&main_, tuning);
  arena_->capacity = arena_->heap_requested + 256;
  arena_->block = static_cast<uint8_t*>(std::malloc(arena_->capacity));
  if (!arena_->block) return;
  try {
    sink_.resize(kSinkSize);
  } catch (const std::bad_alloc&) {
    return;
  }
  main_.next_out = sink_.data();
  main_.avail_out = static_cast<uInt>(sink_.size());
  ok_ = true;
}

StreamMeter::~StreamMeter() {
  // The scratch stream's memory belongs to the arena, so only the running stream is ended.
  if (main_open_) deflateEnd(&main_);
}

bool StreamMeter::append(const uint8_t* data, size_t n) {
  main_.next_in = const_cast<Bytef*>(data);
  main_.avail_in = static_cast<uInt>(n);
  while (main_.avail_in > 0) {
    if (main_.avail_out == 0) {
      main_.next_out = sink_.data();
      main_.avail_out = static_cast<uInt>(sink_.size());
    }
    if (deflate(&main_, Z_NO_FLUSH) == Z_STREAM_ERROR) return false;
  }
  return true;
}

size_t StreamMeter::measure_finished(const uint8_t* data, size_t n) {
  arena_->used = 0;
  arena_->copying = true;
  const int rc = deflateCopy(&scratch_, &main_);
  arena_->copying = false;
  if (rc != Z_OK) return 0;
  scratch_.next_in = const_cast<Bytef*>(data);
  scratch_.avail_in = static_cast<uInt>(n);
  for (;;) {
    scratch_.next_out = sink_.data();
    scratch_.avail_out = static_cast<uInt>(sink_.size());
    const int r = deflate(&scratch_, Z_FINISH);
    if (r == Z_STREAM_END) break;
    if (r != Z_OK && r != Z_BUF_ERROR) return 0;
  }
  return static_cast<size_t>(scratch_.total_out);
}
