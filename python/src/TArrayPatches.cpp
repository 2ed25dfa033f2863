#include "TArrayPatches.h"

#include "model/TYear.h"

#include <cmath>
#include <string>

namespace quorvel::python {

std::unique_ptr<TPatches> TArrayPatches::Make(const double* x, const double* y, std::size_t count,
                                              const double* populations, std::size_t years)
{
    // Names of one width sort byte by byte as their numbers do.
    const std::size_t width = std::to_string(count > 0 ? count - 1 : 0).size();
    auto patches = std::make_unique<TPatches>();
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, width - name.size(), '0');
        auto patch = std::make_unique<TPatch>(std::move(name), std::string(), x[i], y[i]);
        // Each run of values between NaNs is stored at once.
        const double* row = populations + i * years;
        std::size_t t = 0;
        while (t < years) {
            if (std::isnan(row[t])) {
                ++t;
                continue;
            }
            const std::size_t first = t;
            while (t < years && !std::isnan(row[t]))
                ++t;
            patch->SetYears(static_cast<TYear>(first), row + first, t - first);
        }
        patches->AddPatch(std::move(patch));
    }
    return patches;
}

} // namespace quorvel::python
