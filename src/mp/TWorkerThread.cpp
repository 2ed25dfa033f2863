#include "mp/TWorkerThread.h"

#include <exception>

namespace quorvel {

void TWorkerThread::Prepare() noexcept
{
    // The runtime keeps its exception state (what is being thrown and
    // caught) in that storage; asking for it allocates it.
    [[maybe_unused]] const volatile int pending = std::uncaught_exceptions();
}

} // namespace quorvel
