/*
 * Runs the program's analysis from a settings record. The centroid reader loads the patches,
 * cleans them when a threshold is set and forms the weighted centroids. ShiftCentroids then turns
 * those centroids into range shifts after the burn-in, and Smooth optionally smooths the shifts.
 * Execute writes each stage's numbers to the report as it goes, while ComputeShifts takes patches
 * that are already loaded through the same ShiftCentroids path, so both raise the same errors.
 */
#include "driver/TAnalysisRun.h"

#include "analysis/TCentroidTools.h"
#include "driver/TCentroidReader.h"
#include "mp/TMessageText.h"
#include "mp/TMPParser.h"

#include <algorithm>

#include <stdexcept>

namespace quorvel {

namespace {

using TSmoothing = TRunSettings::TSmoothing;

// Takes ownership of the shifts and returns them unchanged or smoothed. A simple moving average
// that leaves no year is an error rather than an empty report, and only that average receives the
// checkpoint.
std::unique_ptr<TCentroids> Smooth(const TRunSettings& settings, std::unique_ptr<TCentroids> shifts,
                                   const std::function<void()>& checkpoint)
{
    switch (settings.MovingAverageType) {
    case TSmoothing::None:
        return shifts;
    case TSmoothing::SimpleMovingAverage: {
        auto smoothed = TCentroidTools::MovingAverage(*shifts, settings.WindowSize, checkpoint);
        if (smoothed->IsEmpty())
            throw std::runtime_error("Moving average: smoothing window " + std::to_string(settings.WindowSize) +
                                     " is larger than the " + std::to_string(shifts->GetNumYears()) +
                                     " years of range shifts");
        return smoothed;
    }
    case TSmoothing::Exponential:
        // The window sets the factor 2 / (window + 1); below 1 it is no window.
        if (settings.WindowSize < 1)
            throw std::runtime_error("Exponential smoothing: smoothing window " +
                                     std::to_string(settings.WindowSize) + " is below 1");
        // For example, window 3 gives the factor 2 / (3 + 1) = 0.5. The window is cast before
        // adding 1, so the sum is formed in double.
        return TCentroidTools::ExponentialSmoothing(*shifts, 2.0 / (static_cast<double>(settings.WindowSize) + 1.0));
    }
    // Reached only for a smoothing value outside the named cases, which passes the shifts through.
    return shifts;
}

// The shifts of the report from its weighted centroids. `hasYears`: some
// patch of the file held a year before cleaning.
TAnalysisRun::TShifts ShiftCentroids(const TRunSettings& settings, std::unique_ptr<TCentroids> centroids,
                                     bool hasYears, const std::function<void()>& checkpoint = {})
{
    TAnalysisRun::TShifts result;
    result.Centroids = std::move(centroids);
    // When hasYears is false, the file itself held no population section, so the parser's message
    // is used.
    if (result.Centroids->IsEmpty()) {
        // The report's message, with the file's own fault where it has one.
        if (!hasYears)
            throw std::runtime_error("No year to analyse: " + TMessageText::Escape(settings.FileName) + ": " +
                                     std::string(TMPParser::kNoPopulationSection));
        throw std::runtime_error("No year to analyse: no patch holds a population in any year");
    }
    result.Shifts = Smooth(settings, TCentroidTools::GetRangeCoordShifts(*result.Centroids, settings.BurnIn), checkpoint);
    // Looks up the unsmoothed centroid of the year that the first shift entry carries.
    result.Initial = result.Centroids->GetCoords(result.Shifts->GetEntries().front().first);
    return result;
}

} // namespace

void TAnalysisRun::Execute(const TRunSettings& settings, TReport& report)
{
    const auto Int = TReport::FormatInteger;
    const auto Real = TReport::FormatDouble;

    TCentroidReader::TResult loaded =
        TCentroidReader::Read(settings.FileName, settings.StartYear, settings.PatchSizeThreshold);
    report.WriteLine(false, "Num patches loaded", Int(loaded.NumPatches));
    if (settings.PatchSizeThreshold > 0) {
        report.WriteLine(false, "Patch size threshold", Int(settings.PatchSizeThreshold));
        report.WriteLine(false, "Num patches after cleaning", Int(loaded.NumKept));
    }

    const double resolution = loaded.Resolution;
    report.WriteLine(false, "Resolution(km)", Real(resolution));

    // A file with no patches counts as having years. Its empty centroids then give the general
    // message rather than the missing-section one.
    const TShifts result = ShiftCentroids(settings, std::move(loaded.Centroids), loaded.HasYears || loaded.NumPatches == 0);
    const TCentroids& centroids = *result.Centroids;

    // Counts the years of the weighted centroids, not of the shifts.
    report.WriteLine(false, "Total years", Int(static_cast<std::int64_t>(centroids.GetNumYears())));
    if (settings.BurnIn > 0)
        report.WriteLine(false, "Burn-in years", Int(settings.BurnIn));
    if (settings.MovingAverageType == TSmoothing::SimpleMovingAverage)
        report.WriteLine(false, "Simple moving average smoothing window", Int(settings.WindowSize));
    else if (settings.MovingAverageType == TSmoothing::Exponential)
        report.WriteLine(false, "Exponential smoothing window", Int(settings.WindowSize));

    report.WriteLine(true, "Initial Coords", Real(result.Initial.X()), Real(result.Initial.Y()));

    // Exactly 1.0 gives grid units only; any other value, NaN included, adds
    // kilometre columns.
    const bool kilometres = !(resolution == 1.0);
    if (kilometres)
        report.WriteLine(true, "Year", "X", "Y", "Year", "X(km)", "Y(km)");
    else
        report.WriteLine(false, "Year", "X", "Y");
    // With kilometres, each row repeats the year and scales the shift: resolution 2.5 and X 4 give
    // X(km) 10.
    for (const auto& [year, shift] : result.Shifts->GetEntries()) {
        const std::string yearText = Int(year);
        if (kilometres)
            report.WriteLine(false, yearText, Real(shift.X()), Real(shift.Y()), yearText,
                             Real(resolution * shift.X()), Real(resolution * shift.Y()));
        else
            report.WriteLine(false, yearText, Real(shift.X()), Real(shift.Y()));
    }
}

TAnalysisRun::TShifts TAnalysisRun::ComputeShifts(const TPatches& patches, const TRunSettings& settings,
                                                  const std::function<void()>& checkpoint)
{
    const auto& map = patches.GetPatchMap();
    // Uses the same rule as Execute: an empty patch map counts as having years.
    const bool hasYears =
        map.empty() || std::any_of(map.begin(), map.end(), [](const auto& entry) { return entry.second->GetNumYears() > 0; });
    return ShiftCentroids(settings, TCentroidTools::WeightedMeans(patches), hasYears, checkpoint);
}

} // namespace quorvel
