// Owners of the libjpeg objects of the JPEG path. The structures live in heap records that the
// setjmp frames reach through plain pointers; the destructors release them on every path,
// including after a long jump out of the library.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "core/engine/jpeg_error.h"

// A decompressor with its error manager; it reads from memory. The library object is created
// inside the setjmp frame (create()), destroyed here.
struct DecompressorRecord {
  JpegErrorManager error{};
  jpeg_decompress_struct info{};

  explicit DecompressorRecord(bool quiet_warnings) { info.err = init_jpeg_error(&error, quiet_warnings); }
  ~DecompressorRecord() {
    jpeg_destroy_decompress(&info);  // safe on a zeroed or half-created structure
  }
  DecompressorRecord(const DecompressorRecord&) = delete;
  DecompressorRecord& operator=(const DecompressorRecord&) = delete;
  // Must be called inside the setjmp frame: creation itself may fail through the error exit.
  void create() {
    jpeg_create_decompress(&info);
    info.err = &error.pub;
  }
};

// A growing memory destination whose buffer belongs to this record at every moment, so it is
// neither lost nor freed twice when the library long-jumps out in the middle of a write (the
// library's own memory destination keeps a grown buffer to itself until it finishes). The stream
// is written straight into a byte vector that the caller can take over without a copy.
struct MemoryDestination {
  jpeg_destination_mgr pub{};  // first member, so the library's pointer converts back
  std::vector<uint8_t> bytes;  // while writing: the buffer; after jpeg_finish_compress: the stream
  // The size of the first buffer when known (a transcode's expected output): a stream that fits
  // is never copied to grow its buffer. 0 starts small.
  size_t expected_size = 0;
};

// Attaches the destination to the compressor; the destination must outlive the compression.
void attach_memory_destination(jpeg_compress_struct* cinfo, MemoryDestination* destination);

// A compressor writing into its own memory destination, released with it.
struct CompressorRecord {
  JpegErrorManager error{};
  jpeg_compress_struct info{};
  MemoryDestination destination;

  explicit CompressorRecord(bool quiet_warnings) { info.err = init_jpeg_error(&error, quiet_warnings); }
  ~CompressorRecord() { jpeg_destroy_compress(&info); }
  CompressorRecord(const CompressorRecord&) = delete;
  CompressorRecord& operator=(const CompressorRecord&) = delete;
  void create() {
    jpeg_create_compress(&info);
    info.err = &error.pub;
  }
};
