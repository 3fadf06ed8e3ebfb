// The source JPEG of the lossless path, read once. Its quantised coefficients stay in memory from
// the first step that needs them to the check of the result: the grey test of a progressive file
// decodes them all anyway (no pixel of such a file is known before its last scan), the transcode
// encodes from them, and the check compares the result with them instead of reading the source
// a second and a third time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/engine/jpeg_coefficient_view.h"

struct DecompressorRecord;

class JpegSource {
 public:
  JpegSource(const uint8_t* data, size_t size, bool quiet_warnings);
  ~JpegSource();
  JpegSource(const JpegSource&) = delete;
  JpegSource& operator=(const JpegSource&) = delete;

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  // The decompressor with the header read (null when the library fails on the header).
  DecompressorRecord* header();
  // Whether every decoded pixel of a progressive three-component file has R = G = B, read in the
  // library's buffered-image mode so that the coefficients stay for the transcode. False when the
  // library fails or the file is not of that kind (the caller then runs its own test).
  bool test_grey_progressive(bool* grey);
  // The coefficient arrays, read now unless read already. Null when the library fails or warns
  // while reading them: then the data is damaged, and such a file is left as it is.
  jvirt_barray_ptr* coefficients();
  // The view of the coefficients with the fingerprint taken when they were read (valid once
  // coefficients() succeeded).
  const JpegCoefficientsView& view() const { return view_; }

 private:
  bool finish_reading(bool clean);

  const uint8_t* data_;
  size_t size_;
  std::unique_ptr<DecompressorRecord> d_;
  enum class State { fresh, header, coefficients, failed } state_ = State::fresh;
  jvirt_barray_ptr* arrays_ = nullptr;
  JpegCoefficientsView view_;
};
