// Our deflate encoder against Zopfli on the filtered scanlines of PNG files: bytes and CPU seconds
// per file and in total, every configuration run on the same file before the next file starts.
// Each of our streams is inflated with zlib and compared with its input.
//   deflate_vs_zopfli FILE_OR_FOLDER...
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "libs/png_encoder/backends/zopfli_parallel.h"
#include "libs/deflate/deflate_encoder.h"

namespace {

// Each path is read whole, its IDAT payloads are joined and inflated to scanlines, and those go
// through six configurations in turn: two Zopfli settings, then four strengths of our encoder.
// Only the encoder call lies between the two clock readings; the inflate check follows them, so
// its cost is in no column. Sizes and times add up in two vectors indexed like the configuration
// list. The closing ratios divide by entry 0, so the Zopfli baseline has to stay first in that
// list.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The inflated IDAT data of a PNG file; empty when the file is not a readable PNG.
std::vector<uint8_t> scanlines(const std::vector<uint8_t>& png) {
  std::vector<uint8_t> z;
  if (png.size() < 8 || std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return {};
  // A chunk is 12 bytes of length, type and CRC around its payload, so an empty chunk still moves
  // p by 12. A length reaching past the end of the file stops the walk, and what was gathered so
  // far is still tried below.
  for (size_t p = 8; p + 12 <= png.size();) {
    const uint32_t len = be32(&png[p]);
    if (p + 12 + size_t(len) > png.size()) break;
    if (std::memcmp(&png[p + 4], "IDAT", 4) == 0) z.insert(z.end(), &png[p + 8], &png[p + 8] + len);
    p += 12 + size_t(len);
  }
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return {};
  std::vector<uint8_t> out;
  uint8_t buf[1 << 16];
  s.next_in = z.data();
  s.avail_in = uInt(z.size());
  int r = Z_OK;
  // Runs until the stream ends or zlib reports an error. Input that runs out early makes no
  // progress and gives Z_BUF_ERROR, so a cut stream leaves the loop too and comes back as empty
  // rather than as partial scanlines.
  while (r == Z_OK) {
    s.next_out = buf;
    s.avail_out = sizeof(buf);
    r = inflate(&s, Z_NO_FLUSH);
    out.insert(out.end(), buf, buf + (sizeof(buf) - s.avail_out));
  }
  inflateEnd(&s);
  return r == Z_STREAM_END ? out : std::vector<uint8_t>();
}

bool raw_inflates_to(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& expected) {
  z_stream s{};
  // Negative window bits select raw deflate, with no zlib header or checksum, so the byte
  // comparison below is what proves the content.
  if (inflateInit2(&s, -15) != Z_OK) return false;
  // One spare byte exposes output that is too long: with 100 bytes expected, a stream holding 101
  // ends with got == 101 and fails the size test, and a longer one never reaches Z_STREAM_END.
  std::vector<uint8_t> out(expected.size() + 1);
  s.next_in = const_cast<uint8_t*>(stream.data());
  s.avail_in = uInt(stream.size());
  s.next_out = out.data();
  s.avail_out = uInt(out.size());
  const int r = inflate(&s, Z_FINISH);
  const size_t got = out.size() - s.avail_out;
  inflateEnd(&s);
  return r == Z_STREAM_END && got == expected.size() && std::memcmp(out.data(), expected.data(), got) == 0;
}

double cpu_now() {
  timespec t;
  // The process clock sums the CPU time of all threads, so an encoder that spreads its work over
  // threads gains nothing here by finishing sooner.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Config {
  std::string name;
  bool zopfli;
  unsigned a;  // Zopfli level or our strength
  unsigned b;  // Zopfli iterations
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::filesystem::is_directory(argv[i])) {
      for (const auto& e : std::filesystem::directory_iterator(argv[i]))
        if (e.path().extension() == ".png") files.push_back(e.path().string());
    } else {
      files.push_back(argv[i]);
    }
  }
  // Directory iteration has no defined order; sorting keeps the rows alike from run to run.
  std::sort(files.begin(), files.end());
  std::vector<Config> configs = {{"zopfli5/4", true, 5, 4}, {"zopfli7/8", true, 7, 8}};
  for (unsigned s : {3u, 5u, 7u, 9u}) configs.push_back({"ours" + std::to_string(s), false, s, 0});
  std::vector<double> total_bytes(configs.size(), 0);
  std::vector<double> total_cpu(configs.size(), 0);
  std::printf("%-44s %9s", "file", "raw");
  for (const Config& c : configs) std::printf(" %11s %6s", c.name.c_str(), "s");
  std::printf("\n");
  bool all_ok = true;
  for (const std::string& path : files) {
    const std::vector<uint8_t> raw = scanlines(read_file(path));
    // A file without readable scanlines gets no row and adds nothing to either total.
    if (raw.empty()) continue;
    std::printf("%-44s %9zu", std::filesystem::path(path).filename().string().c_str(), raw.size());
    for (size_t i = 0; i < configs.size(); ++i) {
      const Config& c = configs[i];
      std::vector<uint8_t> out;
      const double t0 = cpu_now();
      if (c.zopfli) {
        ZopfliParams p;
        p.level = c.a;
        p.iterations = c.b;
        zopfli_deflate(out, raw.data(), raw.size(), p);
      } else {
        deflate_encode(out, raw.data(), raw.size(), deflate_effort_for(c.a, 1));
      }
      const double t = cpu_now() - t0;
      const bool ok = raw_inflates_to(out, raw);
      all_ok = all_ok && ok;
      total_bytes[i] += double(out.size());
      total_cpu[i] += t;
      std::printf(" %11zu %6.2f%s", out.size(), t, ok ? "" : "!");
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  std::printf("%-44s %9s", "total", "");
  for (size_t i = 0; i < configs.size(); ++i) std::printf(" %11.0f %6.2f", total_bytes[i], total_cpu[i]);
  std::printf("\n%-44s %9s", "ratio to zopfli5/4", "");
  for (size_t i = 0; i < configs.size(); ++i)
    std::printf(" %11.4f %6.2f", total_bytes[i] / total_bytes[0], total_cpu[i] / total_cpu[0]);
  std::printf("\n%s\n", all_ok ? "every stream inflates to its input" : "SOME STREAMS FAILED (marked !)");
  return all_ok ? 0 : 1;
}
