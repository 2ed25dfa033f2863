/*
 * Checks for Ctrl-C during work done without the GIL. The constructor records, under the GIL,
 * whether it runs on the main thread, and each call rate-limits on the steady clock before
 * touching Python.
 */
#include "TInterruptPoll.h"

#include <pybind11/pybind11.h>

namespace quorvel::python {

namespace py = pybind11;

TInterruptPoll::TInterruptPoll(std::chrono::milliseconds interval)
    : onMainThread_(py::module_::import("threading").attr("main_thread")().is(
          py::module_::import("threading").attr("current_thread")())),
      interval_(interval), last_(std::chrono::steady_clock::now() - interval_)
{
}

void TInterruptPoll::operator()()
{
    if (!onMainThread_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < interval_)
        return;
    last_ = now;
    // The GIL is taken only after the interval test, so most calls cost just a clock read.
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0)
        throw py::error_already_set();
}

} // namespace quorvel::python
