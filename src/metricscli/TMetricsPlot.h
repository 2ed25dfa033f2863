#pragma once

#include "metrics/TMetricsOptions.h"
#include "metrics/TRangeMetrics.h"
#include "plot/TFigure.h"
#include "plot/TPlotSeries.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// The figure of a quorvel-metrics run (see TFigurePanels for what it shows),
// drawn from the table's values by the figure program (TFigureProcess), so
// that this program needs none of the drawing libraries.
class TMetricsPlot {
public:
    struct TFigureFile {
        std::string Bytes;
        // Why the page is taller than asked, and anything else the figure
        // program said about a figure it drew; one line each.
        std::vector<std::string> Warnings;
    };

    // The series of a model whose table has the columns `options` give it
    // (the along and quantile columns by options.Bearing and
    // options.Quantiles).
    static TPlotSeries MakeSeries(std::string name, const TModelMetrics& metrics, const TMetricsOptions& options);
    // Adds the years of `metrics`, the block after those already in
    // `series`, for a model measured in blocks.
    static void AppendYears(TPlotSeries& series, const TModelMetrics& metrics, const TMetricsOptions& options);
    // The figure's name of the axis: "x", "y" or "bearing 45".
    static std::string AxisName(const TMetricsOptions& options);

    // The page of options.Plot: its format by the name's ending (SVG for a
    // device or pipe, whatever its name), its size and resolution from the
    // options.
    static TPageSetup Page(const TMetricsOptions& options);

    // The figure file of the models, in the order given, and of the
    // baseline of --compare when there is one; the shift panel's title
    // names the smoothing. Models with a Group are drawn by group, the
    // group of options.BaselineScenario in black. Drawn by `program`, quorvel-plot beside this
    // program when empty (TFigureProcess). Throws
    // std::runtime_error "cannot draw the figure "FILE": REASON" when no
    // figure comes of it, running out of memory here included.
    static TFigureFile Render(std::vector<TPlotSeries> models, std::optional<TPlotSeries> baseline,
                              const TMetricsOptions& options, const std::string& program = {});
};

} // namespace quorvel
