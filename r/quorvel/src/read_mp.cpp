#include "interrupt.h"

#include "mp/TModelLoader.h"

#include <cpp11.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>

using namespace quorvel;

// The model as list(name, x, y, populations, years, resolution, sd, min,
// max); R makes the data frame of the patches. sd, min and max are the
// second to fourth number of the value lines, matrices like populations
// (NA where a line has fewer numbers), or NULL when no line has a second.
//
// The reader hands every block straight to the matrix (patches by years,
// rows in the name order of the library), so the populations are held once,
// not in the patches and then again in R. A patch named by no block keeps
// NA; one named twice keeps the later block, as the library's patches do.
[[cpp11::register]] cpp11::list read_mp_(std::string path, int start_year, bool statistics)
{
    std::unordered_map<const TPatch*, R_xlen_t> rowOf;
    R_xlen_t rows = 0;
    R_xlen_t columns = 0;
    TYear firstYear = start_year;
    // A plain protected vector: cpp11's writable vectors are copied when
    // put into a list, which would hold the matrix twice.
    cpp11::sexp populations;
    double* cells = nullptr;

    TMPParser::THooks hooks;
    hooks.Checkpoint = InterruptCheckpoint();
    hooks.TakeBlock = [&](const TPatches& patches, const TPatch& patch, TYear first, std::span<const double> values) {
        if (cells == nullptr) {
            // Every block holds the same years: the first one sizes the matrix.
            rows = patches.GetNumPatches();
            columns = static_cast<R_xlen_t>(values.size());
            firstYear = first;
            R_xlen_t row = 0;
            for (const auto& entry : patches.GetPatchMap())
                rowOf.emplace(entry.second.get(), row++);
            populations = cpp11::safe[Rf_allocVector](REALSXP, rows * columns);
            cells = REAL(populations);
            std::fill(cells, cells + rows * columns, NA_REAL);
        }
        const R_xlen_t row = rowOf.at(&patch);
        for (R_xlen_t column = 0; column < columns; ++column)
            cells[row + column * rows] = values[static_cast<std::size_t>(column)];
    };
    // The statistics take memory only once a line holds one: then all three
    // matrices, NA before.
    cpp11::sexp statisticMatrices[3] = {R_NilValue, R_NilValue, R_NilValue};
    double* statisticCells[3] = {nullptr, nullptr, nullptr};
    if (statistics)
        hooks.TakeStatistics = [&](const TPatches&, const TPatch& patch, std::span<const double> sd,
                               std::span<const double> min, std::span<const double> max) {
        const std::span<const double> words[3] = {sd, min, max};
        if (statisticCells[0] == nullptr) {
            const bool any = std::any_of(std::begin(words), std::end(words), [](std::span<const double> values) {
                return std::any_of(values.begin(), values.end(), [](double value) { return !std::isnan(value); });
            });
            if (!any)
                return;
            for (int i = 0; i < 3; ++i) {
                statisticMatrices[i] = cpp11::safe[Rf_allocVector](REALSXP, rows * columns);
                statisticCells[i] = REAL(statisticMatrices[i]);
                std::fill(statisticCells[i], statisticCells[i] + rows * columns, NA_REAL);
            }
        }
        const R_xlen_t row = rowOf.at(&patch);
        for (int i = 0; i < 3; ++i)
            for (R_xlen_t column = 0; column < columns; ++column) {
                const double value = words[i][static_cast<std::size_t>(column)];
                statisticCells[i][row + column * rows] = std::isnan(value) ? NA_REAL : value;
            }
    };
    auto patches = TModelLoader::Load(path, start_year, hooks);
    if (cells == nullptr) {
        // No population section, or one without blocks: no years.
        rows = patches->GetNumPatches();
        columns = 0;
        populations = cpp11::safe[Rf_allocVector](REALSXP, 0);
    }

    cpp11::writable::strings names(rows);
    cpp11::writable::doubles x(rows), y(rows);
    R_xlen_t row = 0;
    for (const auto& [name, patch] : patches->GetPatchMap()) {
        names[row] = name;
        x[row] = patch->GetX();
        y[row] = patch->GetY();
        ++row;
    }
    cpp11::writable::integers years(columns);
    cpp11::writable::strings yearNames(columns);
    for (R_xlen_t column = 0; column < columns; ++column) {
        const auto year = static_cast<TYear>(std::int64_t{firstYear} + column);
        years[column] = year;
        yearNames[column] = std::to_string(year);
    }
    // Set here, not in R, where changing the attributes of the bound
    // result would copy the matrix.
    populations.attr("dim") = cpp11::writable::integers({static_cast<int>(rows), static_cast<int>(columns)});
    populations.attr("dimnames") = cpp11::writable::list({names, yearNames});
    for (cpp11::sexp& matrix : statisticMatrices) {
        if (matrix == R_NilValue)
            continue;
        Rf_setAttrib(matrix, R_DimSymbol, Rf_getAttrib(populations, R_DimSymbol));
        Rf_setAttrib(matrix, R_DimNamesSymbol, Rf_getAttrib(populations, R_DimNamesSymbol));
    }

    using namespace cpp11::literals;
    return cpp11::writable::list({"name"_nm = names, "x"_nm = x, "y"_nm = y, "populations"_nm = populations,
                                  "years"_nm = years, "resolution"_nm = patches->GetResolution(),
                                  "sd"_nm = statisticMatrices[0], "min"_nm = statisticMatrices[1], "max"_nm = statisticMatrices[2]});
}
