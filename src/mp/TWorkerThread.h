#pragma once

namespace quorvel {

// What every thread the library starts does first.
class TWorkerThread {
public:
    // Makes this thread's share of the C++ runtime's thread-local storage
    // exist now. When the library is part of a module loaded at run time (a
    // Python or R extension), that storage is allocated on the thread's
    // first exception, and the C library ends the process ("cannot allocate
    // memory for thread-local data: ABORT") when that allocation fails; a
    // worker whose first exception is std::bad_alloc would die of it. Call
    // at the thread's start, before its work allocates.
    static void Prepare() noexcept;
};

} // namespace quorvel
