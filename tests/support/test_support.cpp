/*
 * Gives the tests their common ground: temporary folders, corpus files, a runner for child
 * processes, PNG coding through libpng, byte-level chunk editing and raw inflating. run_trimvex
 * puts the binary's path in front of the arguments and leaves the rest to run_program, which
 * collects both output streams and the exit status. The chunk functions do not use libpng: they
 * start after the 8-byte signature and step by 12 plus the data length, for the length, type and
 * CRC fields. Decoding follows the pattern of a raw function that absorbs libpng's error jump and
 * a wrapper that clears the result on failure.
 */
#include "support/test_support.h"

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <png.h>
#include <random>
#include <stdexcept>
#include <zlib.h>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
#ifdef _WIN32
  // The Windows test programs: a fresh name, created exclusively.
  std::mt19937_64 rng(std::random_device{}());
  // create_directory returns false for a name that already exists, so a clash just leads to
  // another random name.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("trimvex-test-" + std::to_string(rng()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) path_ = candidate.generic_string();
  }
  if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
#else
  std::string base = (fs::temp_directory_path() / "trimvex-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy.
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
#endif
}

// Uses the error_code forms throughout, so a cleanup problem does not throw out of a destructor.
TempDir::~TempDir() {
  std::error_code ec;
  // Restore write permission first so that read-only fixtures can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

#ifdef TRIMVEX_WINDOWS_CORPUS_DIR
std::string corpus_path(const std::string& relative) { return std::string(TRIMVEX_WINDOWS_CORPUS_DIR) + "/" + relative; }
#else
std::string corpus_path(const std::string& relative) { return std::string(TRIMVEX_CORPUS_DIR) + "/" + relative; }
#endif

// Lists one level only, without descending. The paths are relative to the corpus, ready for
// corpus_path or copy_corpus_file, and sorted because directory order is unspecified.
std::vector<std::string> corpus_files(const std::string& relative_dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(corpus_path(relative_dir)))
    if (e.is_regular_file()) out.push_back(relative_dir + "/" + e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string copy_corpus_file(const std::string& relative, const std::string& dir, const std::string& new_name) {
  fs::path src = corpus_path(relative);
  fs::path dst = fs::path(dir) / (new_name.empty() ? src.filename().string() : new_name);
  fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
  // The copy may have taken over the source's mode; this makes it writable by its owner even if
  // the corpus is read-only.
  fs::permissions(dst, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  return dst.string();
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

RunResult run_trimvex(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                      uint64_t file_size_limit, const std::string& stdin_path) {
  std::vector<std::string> command{TRIMVEX_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return run_program(command, env, file_size_limit, stdin_path);
}

#ifdef _WIN32
RunResult run_program(const std::vector<std::string>&, const std::map<std::string, std::string>&, uint64_t,
                      const std::string&) {
  throw std::runtime_error("the Windows test programs start no other program");
}
#else
// Forks, redirects the child's output into two pipes and reads both until they close, then waits
// for the exit status. Without a stdin_path the child shares this process's standard input.
RunResult run_program(const std::vector<std::string>& command, const std::map<std::string, std::string>& env,
                      uint64_t file_size_limit, const std::string& stdin_path) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  // Removed before the caller's entries are applied, so a test can still set it. In env an empty
  // value means remove the variable, not set it to nothing.
  vars.erase("LOCALAPPDATA");
  for (auto& [k, v] : env) {
    if (v.empty()) vars.erase(k);
    else vars[k] = v;
  }
  std::vector<std::string> env_strings;
  for (auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
  // The pointers refer into env_strings, which must not grow from here on; a reallocation would
  // leave them dangling. The same holds for argv and argv_strings.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings = command;
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  // The argument and environment arrays were built before the fork, so the child has only system
  // calls left to make. It leaves through _exit, which skips the parent's exit handlers and does
  // not flush its copied stream buffers.
  if (pid == 0) {
    if (!stdin_path.empty()) {
      int in = open(stdin_path.c_str(), O_RDONLY);
      // Setup failures reach the caller as ordinary exit codes: 125 for standard input, 126 for
      // the size limit and 127 when the program cannot be started.
      if (in < 0 || dup2(in, 0) < 0) _exit(125);
      close(in);
    }
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (file_size_limit != 0) {
      // An ignored signal stays ignored across exec, so the engine sees EFBIG from write().
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // No PATH search is made, so command[0] has to be a usable path.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent's write ends must go, or the reads below would never see end of file and the loop
  // would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult r;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[4096];
  // Both pipes are drained together: reading one to its end first could leave the child blocked on
  // the other once that is full.
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report only POLLHUP, so that counts as readable too; the read then
      // returns 0 and the entry is retired.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips negative descriptors, so the array keeps its size while one stream is
        // finished.
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal is reported as a shell would: signal 9 gives 137.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}
#endif

namespace {

struct MemoryReader {
  const std::vector<uint8_t>* bytes;
  size_t pos;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (r->pos + n > r->bytes->size()) png_error(png, "read past end");
  std::memcpy(out, r->bytes->data() + r->pos, n);
  r->pos += n;
}

// Replaces libpng's default handler, which prints warnings to standard error.
void quiet_warning(png_structp, png_const_charp) {}

// Kept apart so that no C++ object lives in the frame that libpng may long-jump out of.
bool decode_png_raw(const std::vector<uint8_t>* png_bytes, uint32_t* w, uint32_t* h, std::vector<uint8_t>* rgba) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // volatile: assigned after setjmp and read on the long-jump path.
  png_bytep* volatile rows = nullptr;
  MemoryReader reader{png_bytes, 0};
  // If info is null, setjmp is not called, and the same branch releases what exists. rows is still
  // null until its allocation, which free accepts.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    std::free(rows);
    return false;
  }
  png_set_read_fn(png, &reader, read_from_memory);
  // libpng by default refuses a side above 1,000,000 pixels; 0x7fffffff is the largest side the
  // PNG format allows.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  // The transforms together bring every colour type to four 8-bit channels: palettes, low depths
  // and tRNS are expanded, 16-bit samples lose their low byte, grey is copied to RGB and missing
  // alpha becomes 255.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *w = png_get_image_width(png, info);
  *h = png_get_image_height(png, info);
  // The buffer and row pointers below assume four bytes a pixel, so any other row size is turned
  // into a decode failure before libpng writes.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(*w) * 4) png_error(png, "unexpected row size");
  rgba->assign(static_cast<size_t>(*w) * *h * 4, 0);
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * (*h ? *h : 1)));
  for (uint32_t y = 0; y < *h; ++y) rows[y] = rgba->data() + static_cast<size_t>(y) * *w * 4;
  png_read_image(png, rows);
  // Reads on through IEND, so a stream cut off after its pixels still fails.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::free(rows);
  return true;
}

// The iCCP profile as libpng accepts it (libpng drops one that does not fit the colour type).
bool read_iccp_raw(const std::vector<uint8_t>* png_bytes, std::vector<uint8_t>* profile) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  MemoryReader reader{png_bytes, 0};
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, read_from_memory);
  // Stops at the first image data, so only a profile placed before it is found and no pixels are
  // decoded.
  png_read_info(png, info);
  png_charp name = nullptr;
  int compression = 0;
  png_bytep data = nullptr;
  png_uint_32 size = 0;
  // The data belongs to info, so it is copied before the structs are destroyed. Without a profile
  // the vector stays as it was and the result is still true.
  if (png_get_iCCP(png, info, &name, &compression, &data, &size) & PNG_INFO_iCCP)
    profile->assign(data, data + size);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

// An empty result covers three cases alike: no profile, one that libpng dropped, and a stream it
// could not read.
std::vector<uint8_t> libpng_iccp_profile(const std::vector<uint8_t>& png) {
  std::vector<uint8_t> profile;
  if (!read_iccp_raw(&png, &profile)) profile.clear();
  return profile;
}

bool decode_png(const std::vector<uint8_t>& png, Image& out) {
  out = Image{};
  if (!decode_png_raw(&png, &out.width, &out.height, &out.rgba)) {
    out = Image{};
    return false;
  }
  return true;
}

// A file that cannot be read arrives as empty bytes and so returns false.
bool decode_png_file(const std::string& path, Image& out) { return decode_png(read_bytes(path), out); }

bool same_visible_pixels(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return false;
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    // Two fully transparent pixels match whatever their colours; with one transparent and one not,
    // the comparison of all four bytes fails on alpha.
    if (a.rgba[i + 3] == 0 && b.rgba[i + 3] == 0) continue;
    if (std::memcmp(&a.rgba[i], &b.rgba[i], 4) != 0) return false;
  }
  return true;
}

std::vector<uint8_t> encode_png(uint32_t width, uint32_t height, int channels, const std::vector<uint8_t>& samples) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  // Any count other than 1, 2 or 3 is taken as RGBA, so samples must then hold four bytes a pixel.
  image.format = channels == 1 ? PNG_FORMAT_GRAY
                 : channels == 2 ? PNG_FORMAT_GA
                 : channels == 3 ? PNG_FORMAT_RGB
                                 : PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // Without a buffer libpng only works out the size; the second call writes. A row stride of 0
  // means rows packed without gaps.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, samples.data(), 0, nullptr))
    throw std::runtime_error("png sizing failed");
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, samples.data(), 0, nullptr))
    throw std::runtime_error("png write failed");
  out.resize(size);
  return out;
}

std::vector<uint8_t> encode_palette_png(uint32_t width, uint32_t height, const std::vector<uint8_t>& palette,
                                        const std::vector<uint8_t>& indices) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA | PNG_FORMAT_FLAG_COLORMAP;
  // Four bytes an entry, in RGBA order: a 12-byte palette has three entries. indices holds one
  // byte a pixel.
  image.colormap_entries = static_cast<png_uint_32>(palette.size() / 4);
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, indices.data(), 0, palette.data()))
    throw std::runtime_error("png sizing failed");
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, indices.data(), 0, palette.data()))
    throw std::runtime_error("png write failed");
  out.resize(size);
  return out;
}

// type needs at least four characters, and only the first four are used. Three data bytes give a
// 15-byte chunk that starts 00 00 00 03.
std::vector<uint8_t> png_chunk(const std::string& type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> chunk;
  const uint32_t n = static_cast<uint32_t>(data.size());
  chunk.push_back(uint8_t(n >> 24));
  chunk.push_back(uint8_t(n >> 16));
  chunk.push_back(uint8_t(n >> 8));
  chunk.push_back(uint8_t(n));
  chunk.insert(chunk.end(), type.begin(), type.begin() + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  // The CRC covers type and data but not the length field, hence the offset of 4. The inner call
  // returns the starting value.
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
  chunk.push_back(uint8_t(crc >> 24));
  chunk.push_back(uint8_t(crc >> 16));
  chunk.push_back(uint8_t(crc >> 8));
  chunk.push_back(uint8_t(crc));
  return chunk;
}

namespace {
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
}  // namespace

// Inserts before the first chunk of that type, or at the end if there is none. After the signature
// and a 13-byte IHDR, for instance, the walk stands at 8 + 12 + 13 = 33.
void insert_chunk_before(std::vector<uint8_t>& png, const std::string& before_type, const std::vector<uint8_t>& chunk) {
  size_t pos = 8;
  while (pos + 8 <= png.size()) {
    if (std::memcmp(&png[pos + 4], before_type.data(), 4) == 0) break;
    pos += 12 + size_t(be32(&png[pos]));
  }
  // A length field can carry the walk beyond the data, and an insert position past the end would
  // be invalid.
  pos = std::min(pos, png.size());
  png.insert(png.begin() + static_cast<std::ptrdiff_t>(pos), chunk.begin(), chunk.end());
}

void remove_chunks(std::vector<uint8_t>& png, const std::string& type) {
  size_t pos = 8;
  while (pos + 12 <= png.size()) {
    const size_t length = 12 + size_t(be32(&png[pos]));
    // After an erase the next chunk has moved to pos, so pos stays and neighbouring chunks of the
    // type go too. A matching chunk that runs past the end is left in place.
    if (std::memcmp(&png[pos + 4], type.data(), 4) == 0 && pos + length <= png.size())
      png.erase(png.begin() + static_cast<std::ptrdiff_t>(pos), png.begin() + static_cast<std::ptrdiff_t>(pos + length));
    else
      pos += length;
  }
}

std::vector<std::string> chunk_types(const std::vector<uint8_t>& png) {
  std::vector<std::string> types;
  size_t pos = 8;
  while (pos + 8 <= png.size()) {
    types.emplace_back(reinterpret_cast<const char*>(&png[pos + 4]), 4);
    pos += 12 + size_t(be32(&png[pos]));
  }
  return types;
}

// Returns the first match whole, with its length and CRC, so it can go straight into
// insert_chunk_before. No match, or an overrunning chunk before one, gives an empty vector.
std::vector<uint8_t> chunk_bytes(const std::vector<uint8_t>& png, const std::string& type) {
  size_t pos = 8;
  while (pos + 12 <= png.size()) {
    const size_t length = 12 + size_t(be32(&png[pos]));
    if (pos + length > png.size()) break;
    if (std::memcmp(&png[pos + 4], type.data(), 4) == 0)
      return {png.begin() + static_cast<std::ptrdiff_t>(pos), png.begin() + static_cast<std::ptrdiff_t>(pos + length)};
    pos += length;
  }
  return {};
}

bool raw_inflate(const std::vector<uint8_t>& deflated, size_t expected, std::vector<uint8_t>& out) {
  // The spare byte exposes streams that are too long. With 100 expected, one of 101 bytes still
  // returns true but leaves out at 101, and a longer one returns false. A shorter stream also
  // returns true, so the caller has to compare the size.
  out.assign(expected + 1, 0);
  z_stream zs{};
  // Negative window bits select raw deflate, without zlib header or checksum, with the full 32 KB
  // window.
  if (inflateInit2(&zs, -15) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(deflated.data());
  zs.avail_in = static_cast<uInt>(deflated.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&zs, Z_FINISH);
  out.resize(out.size() - zs.avail_out);
  inflateEnd(&zs);
  // Input left over after the final block counts as failure.
  return rc == Z_STREAM_END && zs.avail_in == 0;
}

}  // namespace testsupport
