// _quorvel: the extension module behind the Python package quorvel.

#include "Bindings.h"
#include "TLoadError.h"

#include <exception>

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "unknown"
#endif

namespace py = pybind11;

namespace quorvel::python {

py::str DecodeText(const std::string& text)
{
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
    if (decoded == nullptr)
        throw py::error_already_set();
    // The new reference is stolen, not increfed, so the returned str alone owns it.
    return py::reinterpret_steal<py::str>(decoded);
}

namespace {

void RegisterErrors(py::module_& module)
{
    // Static, so the one exception type outlives this call; ValueError as its base lets `except
    // ValueError` catch it.
    static py::exception<TLoadError> formatError(module, "MPFormatError", PyExc_ValueError);
    formatError.attr("__doc__") = "An MP file whose content cannot be read (truncated, a malformed line, a block header "
                        "naming no patch line). A ValueError; `file` is the file, `line` the line the reader "
                        "names (None when it names none).";
    formatError.attr("file") = py::none();
    formatError.attr("line") = py::none();

    // Only TLoadError is caught here; any other exception leaves the translator, and pybind11 then
    // tries its other translators.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown)
                std::rethrow_exception(thrown);
        } catch (const TLoadError& error) {
            const py::str file = DecodeText(error.File);
            if (error.Kind == TLoadError::TKind::System) {
                // OSError(errno, text, file) is the subclass of the code:
                // FileNotFoundError, IsADirectoryError, PermissionError, ...
                const py::object raised = py::handle(PyExc_OSError)(error.Errno, error.SystemText, file);
                // The instance's own type is raised rather than OSError, which keeps the subclass
                // OSError picked from the errno.
                PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(raised.ptr())), raised.ptr());
                return;
            }
            py::object raised = py::handle(formatError.ptr())(DecodeText(error.Message));
            raised.attr("file") = file;
            // A message that names no line gives None.
            raised.attr("line") = error.Line ? py::object(py::int_(*error.Line)) : py::object(py::none());
            PyErr_SetObject(formatError.ptr(), raised.ptr());
        }
    });
}

} // namespace

} // namespace quorvel::python

PYBIND11_MODULE(_quorvel, module)
{
    using namespace quorvel::python;
    module.doc() = "The C++ core of quorvel; use the package quorvel.";
    module.attr("__version__") = QUORVEL_VERSION;
    RegisterErrors(module);
    BindReadMP(module);
    BindRangeMetrics(module);
    BindRangeShifts(module);
    BindGeometry(module);
    BindSummary(module);
}
