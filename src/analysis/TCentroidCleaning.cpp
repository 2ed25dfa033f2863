#include "analysis/TCentroidTools.h"

#include <cstdint>
#include <memory>
#include <span>

namespace quorvel {

// ---------------------------------------------------------------------------
// Patch cleaning

namespace {

// Counts the non-zero populations in a row, over the years a patch holds:
// years it does not hold are no gaps.
class TOccupiedRun {
public:
    explicit TOccupiedRun(std::int32_t threshold) : threshold_(threshold) {}
    // False once the run is long enough: nothing more needs to be seen.
    bool Feed(std::span<const double> populations)
    {
        for (const double population : populations) {
            run_ = population != 0.0 ? run_ + 1 : 0;
            if (run_ >= threshold_)
                return false;
        }
        return true;
    }
    bool Qualifies() const { return run_ >= threshold_; }

private:
    std::int64_t threshold_;
    std::int64_t run_ = 0;
};

// Whether a patch holds a non-zero population in `threshold` adjacent
// entries of its own year list.
bool PatchPassesCleaning(const TPatch& patch, std::int32_t threshold)
{
    if (threshold <= 0)
        return threshold == 0; // no entries to check: every patch passes
    TOccupiedRun run(threshold);
    patch.ForEachRun([&](TYear, std::span<const double> populations) {
        if (!run.Qualifies())
            run.Feed(populations);
    });
    return run.Qualifies();
}

} // namespace

bool TCentroidTools::PassesCleaning(std::span<const double> populations, std::int32_t threshold)
{
    if (threshold <= 0)
        return threshold == 0;
    TOccupiedRun run(threshold);
    run.Feed(populations);
    return run.Qualifies();
}

std::unique_ptr<TPatches> TCentroidTools::CleanPatches(const TPatches& patches, std::int32_t threshold)
{
    auto cleaned = std::make_unique<TPatches>();
    if (patches.HasResolution())
        cleaned->SetResolution(patches.GetResolution());
    for (const auto& [name, patch] : patches.GetPatchMap())
        if (PatchPassesCleaning(*patch, threshold))
            cleaned->AddPatch(patch->Clone());
    return cleaned;
}

std::unique_ptr<TPatches> TCentroidTools::CleanPatches(std::unique_ptr<TPatches> patches, std::int32_t threshold)
{
    patches->RemovePatchesIf([threshold](const TPatch& patch) { return !PatchPassesCleaning(patch, threshold); });
    return patches;
}

} // namespace quorvel
