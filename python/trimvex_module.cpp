// The Python extension trimvex._trimvex over libtrimvex. Image work runs with the GIL released,
// so Python threads optimise in parallel; bad image data gives a status, never an exception.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trimvex/trimvex.h"

namespace py = pybind11;

namespace {

// Builds the settings from keyword arguments or, when given, from command-line switches.
// Returns false with the reason when they are refused.
bool make_settings(std::optional<std::vector<std::string>> switches, bool lossless, py::object strip,
                   std::optional<int> quality, std::optional<int> png_level, std::optional<int> jpeg_level,
                   std::optional<int> resize, bool srgb, bool rotate, bool noalpha, bool keep_time,
                   bool drop_trailing, int threads, trimvex::Settings& s, std::string& error) {
  s.threads = threads;
  if (switches) return trimvex::settings_from_switches(*switches, s, &error) < 0;
  s.lossless = lossless;
  if (strip.is_none()) s.strip = 1;
  else if (py::isinstance<py::bool_>(strip)) s.strip = strip.cast<bool>() ? 2 : 0;
  else s.strip = strip.cast<int>();
  s.quality = quality.value_or(0);
  if (quality && *quality == 0) s.quality = -1;  // 0 is out of range when given
  s.png_level = png_level.value_or(-1);
  s.jpeg_level = jpeg_level.value_or(-1);
  if (png_level && *png_level < 0) s.png_level = 99;
  if (jpeg_level && *jpeg_level < 0) s.jpeg_level = 99;
  s.resize = resize.value_or(0);
  if (resize && *resize == 0) s.resize = -1;
  s.srgb = srgb;
  s.rotate = rotate;
  s.noalpha = noalpha;
  s.keep_time = keep_time;
  s.drop_trailing = drop_trailing;
  return true;
}

py::bytes as_bytes(const std::vector<uint8_t>& v) {
  return py::bytes(reinterpret_cast<const char*>(v.data()), v.size());
}

}  // namespace

PYBIND11_MODULE(_trimvex, m) {
  m.doc() = "Rewrites PNG, animated PNG and JPEG images with a smaller encoding of the same picture.";

  py::class_<trimvex::Result>(m, "Result")
      .def_property_readonly("data", [](const trimvex::Result& r) { return as_bytes(r.data); },
                             "the smaller file, or the input unchanged when nothing smaller was found")
      .def_readonly("status", &trimvex::Result::status)
      .def_property_readonly("kind", [](const trimvex::Result& r) { return std::string(trimvex::kind_name(r.kind)); })
      .def_readonly("bytes_in", &trimvex::Result::bytes_in)
      .def_readonly("bytes_out", &trimvex::Result::bytes_out)
      .def_readonly("mode", &trimvex::Result::mode)
      .def_readonly("error", &trimvex::Result::error)
      .def_readonly("failed", &trimvex::Result::failed)
      .def_readonly("attention", &trimvex::Result::attention)
      .def_readonly("smaller", &trimvex::Result::smaller)
      .def("__repr__", [](const trimvex::Result& r) {
        return "<trimvex.Result " + std::string(trimvex::kind_name(r.kind)) + " status=" + std::to_string(r.status) +
               " " + std::to_string(r.bytes_in) + " -> " + std::to_string(r.bytes_out) + " '" + r.mode + "'>";
      });

  py::class_<trimvex::FileResult, trimvex::Result>(m, "FileResult")
      .def_readonly("path", &trimvex::FileResult::path)
      .def_readonly("replaced", &trimvex::FileResult::replaced)
      .def_readonly("seconds", &trimvex::FileResult::seconds);

  m.def(
      "optimise",
      [](py::bytes data, std::optional<std::vector<std::string>> switches, bool lossless, py::object strip,
         std::optional<int> quality, std::optional<int> png_level, std::optional<int> jpeg_level,
         std::optional<int> resize, bool srgb, bool rotate, bool noalpha, bool drop_trailing, int threads) {
        trimvex::Result result;
        trimvex::Settings settings;
        std::string error;
        char* buffer = nullptr;
        Py_ssize_t length = 0;
        if (PyBytes_AsStringAndSize(data.ptr(), &buffer, &length) != 0) throw py::error_already_set();
        const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
        if (!make_settings(std::move(switches), lossless, strip, quality, png_level, jpeg_level, resize, srgb,
                           rotate, noalpha, false, drop_trailing, threads, settings, error)) {
          result.status = 2;
          result.failed = true;
          result.error = error;
          result.bytes_in = result.bytes_out = uint64_t(length);
        } else {
          // The bytes object is immutable and held by the caller for the whole call.
          py::gil_scoped_release unlocked;
          result = trimvex::optimise(bytes, size_t(length), settings);
        }
        if (!result.smaller) result.data.assign(bytes, bytes + length);
        return result;
      },
      py::arg("data"), py::kw_only(), py::arg("switches") = py::none(), py::arg("lossless") = false,
      py::arg("strip") = py::none(), py::arg("quality") = py::none(), py::arg("png_level") = py::none(),
      py::arg("jpeg_level") = py::none(), py::arg("resize") = py::none(), py::arg("srgb") = false,
      py::arg("rotate") = false, py::arg("noalpha") = false, py::arg("drop_trailing") = false,
      py::arg("threads") = 1,
      "Optimises one image held in memory; returns a Result whose data is the smaller file or the input.");

  m.def(
      "optimise_file",
      [](const std::string& path, bool dry_run, std::optional<std::vector<std::string>> switches, bool lossless,
         py::object strip, std::optional<int> quality, std::optional<int> png_level, std::optional<int> jpeg_level,
         std::optional<int> resize, bool srgb, bool rotate, bool noalpha, bool keep_time, bool drop_trailing,
         int threads) {
        trimvex::Settings settings;
        std::string error;
        if (!make_settings(std::move(switches), lossless, strip, quality, png_level, jpeg_level, resize, srgb,
                           rotate, noalpha, keep_time, drop_trailing, threads, settings, error)) {
          trimvex::FileResult refused;
          refused.path = path;
          refused.status = 2;
          refused.failed = true;
          refused.error = error;
          return refused;
        }
        py::gil_scoped_release unlocked;
        return trimvex::optimise_file(path, settings, dry_run);
      },
      py::arg("path"), py::kw_only(), py::arg("dry_run") = false, py::arg("switches") = py::none(),
      py::arg("lossless") = false, py::arg("strip") = py::none(), py::arg("quality") = py::none(),
      py::arg("png_level") = py::none(), py::arg("jpeg_level") = py::none(), py::arg("resize") = py::none(),
      py::arg("srgb") = false, py::arg("rotate") = false, py::arg("noalpha") = false,
      py::arg("keep_time") = false, py::arg("drop_trailing") = false, py::arg("threads") = 1,
      "Optimises a file in place as the command line does: replaced only by a strictly smaller file.");

  m.def(
      "check_switches",
      [](const std::vector<std::string>& switches) {
        trimvex::Settings settings;
        std::string error;
        const int code = trimvex::settings_from_switches(switches, settings, &error);
        return py::make_tuple(code, error);
      },
      py::arg("switches"), "(-1, '') when the engine takes the switches, else (exit code, reason).");

  m.attr("__version__") = trimvex::version();
}
