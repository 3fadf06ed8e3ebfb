// zlib raw-deflate streams that only measure: they report how many compressed bytes a candidate
// costs and throw the compressed bytes away.
#pragma once
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// zlib's deflateTune order.
struct ZlibTuning {
  int good_length;
  int max_lazy;
  int nice_length;
  int max_chain;
};

// Raw window bits for n input bytes: floor(log2(n)) + 1, kept within 9..15.
int measuring_window_bits(size_t n);

// One level-9 stream that compresses each candidate alone: reset, tune, compress, count.
class RowMeter {
 public:
  RowMeter(bool filtered, int window_bits, ZlibTuning tuning, size_t max_input);
  ~RowMeter();
  RowMeter(const RowMeter&) = delete;
  RowMeter& operator=(const RowMeter&) = delete;
  bool ok() const { return ok_; }
  // Compressed size of data alone; 0 when zlib fails.
  size_t measure(const uint8_t* data, size_t n);

 private:
  z_stream stream_{};
  ZlibTuning tuning_;
  std::vector<uint8_t> out_;
  bool ok_ = false;
};

// A running level-9 stream of the rows chosen so far, and a scratch stream that takes a copy of its
// state per candidate to learn the size of the finished stream with that candidate appended. The
// scratch copy lives in memory reserved once, so measuring allocates nothing.
class StreamMeter {
 public:
  StreamMeter(bool filtered, int window_bits, ZlibTuning tuning);
  ~StreamMeter();
  StreamMeter(const StreamMeter&) = delete;
  StreamMeter& operator=(const StreamMeter&) = delete;
  bool ok() const { return ok_; }
  // Total compressed size of everything appended so far plus data, finished; 0 when zlib fails.
  size_t measure_finished(const uint8_t* data, size_t n);
  // Feeds data to the running stream without flushing; false when zlib fails.
  bool append(const uint8_t* data, size_t n);

  struct Arena;

 private:
  std::unique_ptr<Arena> arena_;
  z_stream main_{};
  z_stream scratch_{};
  bool main_open_ = false;
  std::vector<uint8_t> sink_;  // output of both streams, overwritten: only the counts matter
  bool ok_ = false;
};
