#pragma once

#include "model/TPatches.h"

#include <cstddef>
#include <memory>

namespace quorvel::python {

// A model made of arrays, for the building blocks that take arrays: patch i
// lies at (x[i], y[i]) and holds populations[i * years + t] in year t (row
// major, patches by years); a NaN population is no population, as read_mp
// gives it. Patches are named so that name order is index order, so the
// library sums them in the order of the arrays.
class TArrayPatches {
public:
    static std::unique_ptr<TPatches> Make(const double* x, const double* y, std::size_t count,
                                          const double* populations, std::size_t years);
};

} // namespace quorvel::python
