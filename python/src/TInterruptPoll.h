#pragma once

#include <chrono>

namespace quorvel::python {

// Lets Ctrl-C stop work that runs with the GIL released: each call, at most
// once per interval, takes the GIL and runs Python's signal handlers. When a
// handler raises (KeyboardInterrupt), the call throws
// pybind11::error_already_set, which stops the library's work and reaches
// Python as that exception. Python runs signal handlers on its main thread
// only, so on any other thread a call does nothing.
class TInterruptPoll {
public:
    // Construct with the GIL held, on the thread that calls. The first call
    // always checks.
    explicit TInterruptPoll(std::chrono::milliseconds interval = std::chrono::milliseconds(20));

    // Call with the GIL released, as the library's checkpoint or poll.
    void operator()();

private:
    bool onMainThread_;
    std::chrono::steady_clock::duration interval_;
    std::chrono::steady_clock::time_point last_;
};

} // namespace quorvel::python
