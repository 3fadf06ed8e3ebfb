// The extension trimvex._trimvex: the library's calls for the Python package trimvex, which
// checks the arguments' types and builds the result objects. Settings arrive as a dict of names
// and integers; a bad one raises ValueError naming it. Image work runs with the GIL released, so
// Python threads optimise in parallel; bad image data gives a status, never an exception.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <utility>
#include <vector>

#include "trimvex/trimvex.h"

namespace py = pybind11;

namespace {

// An empty reason means accepted. Each entry is checked on its own before it is stored, and the
// first refusal ends the walk. Names absent from the dict keep the value a new Settings has.
trimvex::Settings settings_from_dict(const py::dict& given, bool for_file) {
  trimvex::Settings settings;
  for (const auto& item : given) {
    const std::string name = py::cast<std::string>(item.first);
    const int value = py::cast<int>(item.second);
    const std::string reason = trimvex::check_setting(name, value);
    if (!reason.empty()) throw py::value_error(reason);
    trimvex::set_setting(settings, name, value);
  }
  // This check needs the finished Settings, so it comes after the loop; for_file tells it which
  // kind of call they are meant for.
  const std::string reason = trimvex::check_settings(settings, for_file);
  if (!reason.empty()) throw py::value_error(reason);
  return settings;
}

py::bytes as_bytes(const std::vector<uint8_t>& v) {
  // The constructor copies the data into a new Python object, so the vector may go afterwards.
  // Creating that object needs the GIL.
  return py::bytes(reinterpret_cast<const char*>(v.data()), v.size());
}

// What both kinds of result share, in the order the package's result classes take them.
py::tuple common_fields(const trimvex::Result& r) {
  return py::make_tuple(trimvex::kind_name(r.kind), trimvex::outcome_name(r.outcome), r.status, r.status_byte,
                        r.failed, r.smaller, r.attention, r.bytes_in, r.bytes_out, r.mode, r.error);
}

// Compares with the names that outcome_name gives, so a name from common_fields finds its way
// back. A new enumerator must join this list too, or its own name would raise ValueError.
trimvex::Outcome outcome_from_name(const std::string& name) {
  for (trimvex::Outcome o : {trimvex::Outcome::rewritten, trimvex::Outcome::kept, trimvex::Outcome::skipped,
                             trimvex::Outcome::failed, trimvex::Outcome::refused})
    if (name == trimvex::outcome_name(o)) return o;
  throw py::value_error("there is no outcome \"" + name + "\"");
}

// Unlike outcome_from_name this never refuses a name: whatever matches none of the listed kinds
// becomes unknown.
trimvex::Kind kind_from_name(const std::string& name) {
  for (trimvex::Kind k : {trimvex::Kind::png, trimvex::Kind::apng, trimvex::Kind::jpeg, trimvex::Kind::webp})
    if (name == trimvex::kind_name(k)) return k;
  return trimvex::Kind::unknown;
}

}  // namespace

PYBIND11_MODULE(_trimvex, m) {
  m.doc() = "The library calls under the package trimvex; use the package's functions.";

  m.def(
      "settings_table",
      []() {
        py::list rows;
        for (const trimvex::SettingInfo& s : trimvex::setting_infos())
          rows.append(py::make_tuple(s.name, s.flag, s.low, s.high, s.files_only, s.description));
        return rows;
      },
      "Every setting: (name, is a flag, lowest, highest, files only, description).");

  m.def(
      "parse_switches",
      [](const std::vector<std::string>& switches) {
        trimvex::Settings settings;
        std::string error;
        std::vector<std::string> names;
        // A negative return means the switches were taken; zero or above is a refusal, with the
        // reason in error.
        if (trimvex::settings_from_switches(switches, settings, &error, &names) >= 0) throw py::value_error(error);
        py::dict out;
        // Only the names that the switches set are read back, so defaults stay out of the dict. A
        // name listed twice still gives one entry, holding the final value.
        for (const std::string& name : names) {
          int value = 0;
          trimvex::get_setting(settings, name, value);
          out[py::str(name)] = value;
        }
        return out;
      },
      py::arg("switches"), "The settings that command-line switches set, by name; ValueError names a refused switch.");

  // The converted settings are dropped; the call is made for the exception it may raise.
  m.def(
      "check_settings", [](const py::dict& given, bool for_file) { settings_from_dict(given, for_file); },
      py::arg("settings"), py::arg("for_file"), "Raises ValueError, naming the setting, when one is refused.");

  m.def(
      "check_switches",
      [](const std::vector<std::string>& switches) {
        trimvex::Settings settings;
        std::string error;
        // A refusal comes back here as a code and a text, where parse_switches raises.
        const int code = trimvex::settings_from_switches(switches, settings, &error);
        return py::make_tuple(code, error);
      },
      py::arg("switches"), "(-1, '') when the library takes the switches, else (2, the reason naming the switch).");

  m.def(
      "optimise",
      [](py::object data, const py::dict& given) {
        // Reading the dict needs the GIL, so the settings are converted before either branch
        // releases it.
        const trimvex::Settings settings = settings_from_dict(given, false);
        trimvex::Result result;
        if (PyBytes_Check(data.ptr())) {
          // An immutable bytes object, held by the caller for the whole call.
          const char* buffer = PyBytes_AS_STRING(data.ptr());
          const size_t length = size_t(PyBytes_GET_SIZE(data.ptr()));
          // Pointer and length are taken before this line because they come from a Python object.
          // The GIL is held again when the branch ends, before the result tuple is built.
          py::gil_scoped_release unlocked;
          result = trimvex::optimise(reinterpret_cast<const uint8_t*>(buffer), length, settings);
        } else {
          // Another thread may change a mutable buffer while the GIL is released: copy it first.
          Py_buffer view;
          // On failure Python has already set an exception, such as TypeError for an object
          // without a buffer, and error_already_set passes it on. On success the view stays locked
          // until PyBuffer_Release.
          if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
          const auto* start = static_cast<const uint8_t*>(view.buf);
          std::vector<uint8_t> copy(start, start + view.len);
          // Releasing the view touches the Python object, so it happens while the GIL is still
          // held; from here on only the copy is used.
          PyBuffer_Release(&view);
          py::gil_scoped_release unlocked;
          result = trimvex::optimise(copy, settings);
        }
        // Without a smaller result the caller gets None in place of data.
        py::object bytes = result.smaller ? py::object(as_bytes(result.data)) : py::object(py::none());
        return py::make_tuple(bytes) + common_fields(result);
      },
      py::arg("data"), py::arg("settings"), "(data or None, then the fields of Result).");

  m.def(
      "optimise_file",
      [](const py::bytes& path, const py::dict& given) {
        const trimvex::Settings settings = settings_from_dict(given, true);
        // The path is copied into a std::string while the GIL is held, so the call below uses no
        // Python object. Taking bytes rather than str leaves the path's encoding alone.
        const std::string file = path;
        trimvex::FileResult result;
        {
          py::gil_scoped_release unlocked;
          result = trimvex::optimise_file(file, settings);
        }
        return common_fields(result) +
               py::make_tuple(result.replaced, result.dry_run, result.seconds, result.over_threshold);
      },
      py::arg("path"), py::arg("settings"), "The fields of FileResult after the path.");

  // The arguments have no py::arg names, so Python must pass them by position, in the order of the
  // lambda's parameters.
  m.def(
      "report_lines",
      [](const py::bytes& path, const std::string& kind, int status_byte, const std::string& outcome,
         uint64_t bytes_in, uint64_t bytes_out, const std::string& mode, double seconds, const std::string& error,
         bool dry_run) {
        trimvex::FileResult r;
        r.path = path;
        r.kind = kind_from_name(kind);
        r.status_byte = status_byte;
        r.outcome = outcome_from_name(outcome);
        r.bytes_in = bytes_in;
        r.bytes_out = bytes_out;
        r.mode = mode;
        r.seconds = seconds;
        r.error = error;
        r.dry_run = dry_run;
        return py::make_tuple(trimvex::report_text_line(r), trimvex::report_json_line(r));
      },
      "The command line's -v and -json lines for one file.");

  m.attr("__version__") = trimvex::version();
}
