/*
 * Runs the range shift analysis of one MP file for R and returns its numbers as a named list. The
 * file is loaded with an interrupt checkpoint and, with a positive threshold, cleaned of small
 * patches. TAnalysisRun::ComputeShifts then gives the yearly shifts. The patch counts and the
 * resolution are read before the patches are freed.
 */
#include "interrupt.h"

#include "analysis/TCentroidTools.h"
#include "driver/TAnalysisRun.h"
#include "mp/TModelLoader.h"

#include <cpp11.hpp>

#include <string>

using namespace quorvel;

// The numbers of the Quorvel report, unformatted: list(year, x, y, x_km,
// y_km, patches_loaded, patches_after_cleaning, resolution, total_years,
// initial_coords). `smooth` is "none", "sma" or "exp".
[[cpp11::register]] cpp11::list range_shifts_(std::string path, int start_year, int burn_in, int threshold,
                                              std::string smooth, int window)
{
    TRunSettings settings;
    settings.FileName = path;
    settings.StartYear = start_year;
    settings.BurnIn = burn_in;
    settings.PatchSizeThreshold = threshold;
    // Any text other than "sma" or "exp" falls to None.
    settings.MovingAverageType = smooth == "sma"   ? TRunSettings::TSmoothing::SimpleMovingAverage
                                 : smooth == "exp" ? TRunSettings::TSmoothing::Exponential
                                                   : TRunSettings::TSmoothing::None;
    settings.WindowSize = window;

    TMPParser::THooks hooks;
    hooks.Checkpoint = InterruptCheckpoint();
    auto patches = TModelLoader::Load(path, start_year, hooks);
    const int loaded = patches->GetNumPatches();
    int afterCleaning = NA_INTEGER;
    // A threshold of 0 or less skips cleaning, and patches_after_cleaning stays NA.
    if (threshold > 0) {
        patches = TCentroidTools::CleanPatches(std::move(patches), threshold);
        afterCleaning = patches->GetNumPatches();
    }
    const double resolution = patches->GetResolution();
    // The same checkpoint polls for interrupts during the computation too.
    const TAnalysisRun::TShifts shifts = TAnalysisRun::ComputeShifts(*patches, settings, hooks.Checkpoint);
    // Freed before the R vectors are built, so the model is not held alongside them; resolution
    // was read just above for this reason.
    patches.reset();

    const auto& entries = shifts.Shifts->GetEntries();
    const auto rows = static_cast<R_xlen_t>(entries.size());
    cpp11::writable::integers year(rows);
    cpp11::writable::doubles x(rows), y(rows), xKm(rows), yKm(rows);
    for (R_xlen_t i = 0; i < rows; ++i) {
        const auto& [entryYear, shift] = entries[static_cast<std::size_t>(i)];
        year[i] = entryYear;
        x[i] = shift.X();
        y[i] = shift.Y();
        // Each shift is scaled by the resolution, for example a shift of 2.5 at resolution 4 gives
        // 10.
        xKm[i] = resolution * shift.X();
        yKm[i] = resolution * shift.Y();
    }
    using namespace cpp11::literals;
    return cpp11::writable::list(
        {"year"_nm = year, "x"_nm = x, "y"_nm = y, "x_km"_nm = xKm, "y_km"_nm = yKm, "patches_loaded"_nm = loaded,
         "patches_after_cleaning"_nm = afterCleaning, "resolution"_nm = resolution,
         "total_years"_nm = static_cast<int>(shifts.Centroids->GetNumYears()),
         "initial_coords"_nm = cpp11::writable::doubles({shifts.Initial.X(), shifts.Initial.Y()})});
}
