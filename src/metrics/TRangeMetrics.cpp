#include "metrics/TRangeMetrics.h"

#include "analysis/TCentroidTools.h"
#include "mp/TMPParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace quorvel {

std::vector<std::string> TRangeMetrics::ColumnNames(const TMetricsOptions& options, bool withBaseline)
{
    std::vector<std::string> names{
        "reference_year",
        "resolution_km",
        "total_population",
        "occupied_patches",
        "centroid_x_grid",
        "centroid_y_grid",
        "centroid_x_km",
        "centroid_y_km",
        "mean_x_grid",
        "mean_y_grid",
        "shift_x_km",
        "shift_y_km",
        "shift_distance_km",
        "yearly_shift_x_km_per_year",
        "yearly_shift_y_km_per_year",
        "yearly_shift_distance_km_per_year",
        "edge_low_x_grid",
        "edge_low_y_grid",
        "edge_high_x_grid",
        "edge_high_y_grid",
        "mcp_area_grid2",
        "mcp_area_km2",
        "min_x_grid",
        "max_x_grid",
        "min_y_grid",
        "max_y_grid",
        "median_x_grid",
        "median_y_grid",
    };
    const std::string axis = options.Bearing ? "along" : options.Axis == 'Y' ? "y" : "x";
    for (const std::string& kind :
         {"_" + axis + "_grid", "_shift_" + axis + "_km", "_yearly_shift_" + axis + "_km_per_year"})
        for (const double share : options.Quantiles)
            names.push_back(QuantileName(share) + kind);
    if (withBaseline) {
        for (const char* name : {"baseline_diff_x_km", "baseline_diff_y_km", "prop_initial_shift_x_pct",
                                 "prop_initial_shift_y_pct", "prop_yearly_shift_x_pct", "prop_yearly_shift_y_pct"})
            names.emplace_back(name);
    }
    if (options.Bearing) {
        for (const char* name :
             {"edge_low_along_grid", "edge_high_along_grid", "shift_along_km", "yearly_shift_along_km_per_year"})
            names.emplace_back(name);
    }
    return names;
}

std::string TRangeMetrics::QuantileName(double share)
{
    // Shares from 1e-6 are named by their digits after "0." (0.05 q05); the
    // shortest round-trip digits keep the name exact, 22 digits at most
    // there. Smaller shares would need up to 324 digits, so they are named
    // by their shortest scientific form with the point written p and the
    // exponent's minus m (1.5e-07 q1p5em07), which keeps names identifiers.
    char text[64];
    const bool tiny = std::abs(share) < 1e-6;
    const auto [end, error] = std::to_chars(text, text + sizeof text, share,
                                            tiny ? std::chars_format::scientific : std::chars_format::fixed);
    if (error != std::errc())
        throw std::logic_error("TRangeMetrics::QuantileName: no room for the digits of a share");
    std::string digits(text, end);
    if (tiny) {
        std::string name = "q";
        for (const char c : digits) {
            if (c == '.')
                name += 'p';
            else if (c == '-')
                name += 'm';
            else
                name += c;
        }
        return name;
    }
    digits.erase(0, std::min(digits.find('.') + 1, digits.size()));
    if (digits.size() < 2)
        digits.resize(2, '0');
    return "q" + digits;
}

std::unique_ptr<TPatches> TRangeMetrics::Prepare(std::unique_ptr<TPatches> patches, const TMetricsOptions& options)
{
    // The reader gives a file without "Pop. ALL" line its patches without
    // years, and so does a population section without year lines.
    const auto& map = patches->GetPatchMap();
    if (!map.empty() &&
        std::all_of(map.begin(), map.end(), [](const auto& entry) { return entry.second->GetNumYears() == 0; }))
        throw std::runtime_error(std::string(TMPParser::kNoPopulationSection));
    if (options.Threshold > 0)
        patches = TCentroidTools::CleanPatches(std::move(patches), options.Threshold);
    if (options.Resolution)
        patches->SetResolution(*options.Resolution);
    return patches;
}

TBaseline TRangeMetrics::MakeBaseline(const TPatches& patches)
{
    return TBaseline{std::move(*TCentroidTools::WeightedMeans(patches)), patches.GetResolution()};
}

} // namespace quorvel
