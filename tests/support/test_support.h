// Helpers shared by the tests: temporary folders, corpus copies, running the real binary, and
// decoding with libpng (an independent decoder).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder, removed with everything in it when the holder ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Absolute path of a file of the read-only corpus, e.g. "png/suite/basn0g01.png".
std::string corpus_path(const std::string& relative);
// All files of a corpus folder, sorted by name.
std::vector<std::string> corpus_files(const std::string& relative_dir);
// Copies a corpus file into dir (keeping its name unless new_name is given) and makes the copy
// writable. Returns the copy's path.
std::string copy_corpus_file(const std::string& relative, const std::string& dir,
                             const std::string& new_name = "");

std::vector<uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

struct RunResult {
  int exit_code = -1;  // 128 + signal when the process was killed
  std::string out;     // standard output
  std::string err;     // standard error
};
// Runs the built trimvex binary with the arguments. LOCALAPPDATA is removed from the environment
// unless env sets it; env entries with an empty value are removed. A non-zero file_size_limit caps
// the size of every file the process writes (RLIMIT_FSIZE, with SIGXFSZ ignored so that a write
// past the cap fails with EFBIG instead of killing the process). A non-empty stdin_path becomes the
// process's standard input.
RunResult run_trimvex(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {},
                      uint64_t file_size_limit = 0, const std::string& stdin_path = "");
// The same for any program: command[0] is its path, the rest its arguments. (Not in the Windows
// test programs.)
RunResult run_program(const std::vector<std::string>& command,
                      const std::map<std::string, std::string>& env = {},
                      uint64_t file_size_limit = 0, const std::string& stdin_path = "");

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // 8-bit RGBA, rows top to bottom
};
// Decodes any PNG with libpng into 8-bit RGBA (16-bit samples keep their high byte, as the engine's
// decoder does). Returns false when libpng refuses the stream.
bool decode_png(const std::vector<uint8_t>& png, Image& out);
bool decode_png_file(const std::string& path, Image& out);
// The ICC profile that libpng reads from the iCCP chunk; empty when there is none or libpng drops
// it (for example a profile whose colour space does not fit the colour type).
std::vector<uint8_t> libpng_iccp_profile(const std::vector<uint8_t>& png);
// The same visible picture: same size, and equal RGBA wherever either alpha is non-zero.
bool same_visible_pixels(const Image& a, const Image& b);

// Writes an 8-bit PNG with libpng for fixtures; channels 1 (grey), 2 (grey+alpha), 3 or 4.
std::vector<uint8_t> encode_png(uint32_t width, uint32_t height, int channels,
                                const std::vector<uint8_t>& samples);

// Writes an 8-bit palette PNG with libpng: palette holds RGBA entries (tRNS is written when an
// alpha is below 255), indices one byte per pixel.
std::vector<uint8_t> encode_palette_png(uint32_t width, uint32_t height, const std::vector<uint8_t>& palette,
                                        const std::vector<uint8_t>& indices);

// A complete chunk (length, type, data, CRC).
std::vector<uint8_t> png_chunk(const std::string& type, const std::vector<uint8_t>& data);
// Inserts a complete chunk right before the first chunk of the given type (at the end when none).
void insert_chunk_before(std::vector<uint8_t>& png, const std::string& before_type,
                         const std::vector<uint8_t>& chunk);
// Removes every chunk of that type.
void remove_chunks(std::vector<uint8_t>& png, const std::string& type);
// The chunk types of a PNG stream in order.
std::vector<std::string> chunk_types(const std::vector<uint8_t>& png);
// The whole first chunk of that type (length, type, data, CRC); empty when there is none.
std::vector<uint8_t> chunk_bytes(const std::vector<uint8_t>& png, const std::string& type);

// Raw deflate inflated with zlib, the independent check of an encoder's stream: true when the
// stream ends properly and uses all of its bytes; out holds what it gave (room for one byte more
// than expected, so an overlong stream shows).
bool raw_inflate(const std::vector<uint8_t>& deflated, size_t expected, std::vector<uint8_t>& out);

}  // namespace testsupport
