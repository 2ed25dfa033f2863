#pragma once

// The parts of the extension module _quorvel, one file each. The Python
// package quorvel checks and converts the arguments (paths arrive as bytes,
// integers in range) and shapes the results; these functions do the work
// with the GIL released.

#include <pybind11/pybind11.h>

#include <string>

namespace quorvel::python {

void BindReadMP(pybind11::module_& module);
void BindRangeMetrics(pybind11::module_& module);
void BindRangeShifts(pybind11::module_& module);
void BindGeometry(pybind11::module_& module);
void BindSummary(pybind11::module_& module);

// Text from the library (a path, a patch name, a message) as a str. Bytes
// that are not UTF-8 become surrogate escapes, as os.fsdecode makes them,
// so no name is lost.
pybind11::str DecodeText(const std::string& text);

} // namespace quorvel::python
