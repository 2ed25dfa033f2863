/*
 * Loads the baselines that files are compared against: the single options.Compare baseline and,
 * for each set in options.Baselines, either one model's baseline or the mean of several. Each
 * distinct path and start year pair is loaded once, in parallel, and sets then share those models
 * through shared pointers. A set that fails keeps a null baseline, and its reason sits at the same
 * index in a parallel vector. For throws that reason only when a file that uses the set asks for
 * its baseline.
 */
#include "metrics/TFileBaselines.h"

#include "metrics/TFileAnalysis.h"
#include "metrics/TOrderedParallel.h"
#include "metrics/TTableWriter.h"
#include "mp/TMessageText.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>

namespace quorvel {

namespace {

// Uses the first and last entries, so {2001, 2002, 2010} gives "2001 to 2010".
std::string YearSpan(const std::vector<TYear>& years)
{
    if (years.empty())
        return "(none)";
    return std::to_string(years.front()) + " to " + std::to_string(years.back());
}

// How a baseline of several models is named in messages and the table.
std::string MeanName(std::size_t count)
{
    return "mean of " + std::to_string(count);
}

} // namespace

TFileBaselines TFileBaselines::Load(const TMetricsOptions& options, const TMPParser::THooks& hooks,
                                    std::optional<TModelMetrics>* compareMetrics)
{
    TFileBaselines baselines;
    if (!options.Compare.empty())
        baselines.compare_ = TFileAnalysis::LoadBaseline(options, hooks, compareMetrics);
    if (options.Baselines.empty())
        return baselines;

    // Each model once, by path and start year: a scenario's model can be the
    // pair of one replicate and a part of the mean for the others.
    struct TModel {
        std::shared_ptr<const TBaseline> Baseline;
        std::string Reason;
    };
    // Maps a key to its position in `keys` and `models`. emplace fails for a repeat, so two sets
    // that both list ("a.mp", 2000) give one key.
    std::map<std::pair<std::string, TYear>, std::size_t> index;
    std::vector<std::pair<std::string, TYear>> keys;
    for (const auto& set : options.Baselines)
        for (std::size_t m = 0; m < set.Files.size(); ++m)
            if (index.emplace(std::pair(set.Files[m], set.StartYears[m]), keys.size()).second)
                keys.emplace_back(set.Files[m], set.StartYears[m]);
    std::vector<TModel> models(keys.size());
    // Each call writes only models[k], so parallel jobs touch separate elements. std::bad_alloc
    // escapes, and other failures are kept as the model's reason.
    auto load = [&](std::size_t k) {
        TModel& model = models[k];
        try {
            const auto patches = TFileAnalysis::Load(keys[k].first, keys[k].second, options, hooks);
            model.Baseline = std::make_shared<const TBaseline>(TRangeMetrics::MakeBaseline(*patches));
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& error) {
            model.Reason = "baseline " + TMessageText::Escape(keys[k].first) + ": " + TFileAnalysis::Reason(error);
        }
    };
    // A checkpoint hook forces one job. hardware_concurrency may return 0, which the max below
    // raises to 1.
    const unsigned jobs = hooks.Checkpoint ? 1u : options.Jobs > 0 ? options.Jobs : std::thread::hardware_concurrency();
    TOrderedParallel::Run(keys.size(), std::max(1u, jobs), load, [](std::size_t) {});

    for (const auto& set : options.Baselines) {
        std::vector<const TBaseline*> parts;
        std::string reason;
        // Stops at the first model that failed, whose reason becomes the set's reason.
        for (std::size_t m = 0; m < set.Files.size() && reason.empty(); ++m) {
            const TModel& model = models[index.at({set.Files[m], set.StartYears[m]})];
            if (!model.Baseline)
                reason = model.Reason;
            parts.push_back(model.Baseline.get());
        }
        // A one-model set reuses that model's shared baseline and keeps its name instead of "mean
        // of 1".
        if (reason.empty() && parts.size() == 1) {
            baselines.baselines_.push_back(models[index.at({set.Files[0], set.StartYears[0]})].Baseline);
        } else if (reason.empty()) {
            try {
                baselines.baselines_.push_back(
                    std::make_shared<const TBaseline>(Mean(parts, set.Files, !options.Resolution)));
            } catch (const std::runtime_error& error) {
                reason = "baseline " + MeanName(parts.size()) + ": " + error.what();
            }
        }
        // The null entry keeps baselines_ and reasons_ aligned with options.Baselines; a set that
        // loaded gets an empty reason.
        if (!reason.empty())
            baselines.baselines_.push_back(nullptr);
        baselines.reasons_.push_back(std::move(reason));
    }
    return baselines;
}

const TBaseline* TFileBaselines::For(const TMetricsOptions& options, std::size_t file) const
{
    // kNoBaseline selects the Compare baseline, which is null when options.Compare is empty.
    const std::size_t index = options.BaselineOf(file);
    if (index == TMetricsOptions::kNoBaseline)
        return compare_.get();
    if (!baselines_[index])
        throw std::runtime_error(reasons_[index]);
    return baselines_[index].get();
}

void TFileBaselines::AddEmptyColumns(TModelMetrics& metrics, std::size_t columns)
{
    // Only grows: each added column holds NaN for every year.
    if (metrics.Columns.size() < columns)
        metrics.Columns.resize(columns, std::vector<double>(metrics.Years.size(), std::nan("")));
}

TBaseline TFileBaselines::Mean(const std::vector<const TBaseline*>& models, const std::vector<std::string>& names,
                               bool sameResolution)
{
    // An empty list is a caller error (std::logic_error), not a message for the user.
    if (models.empty())
        throw std::logic_error("TFileBaselines::Mean: no model");
    const TBaseline& first = *models.front();
    const std::vector<TYear> years = first.Centroids.GetYearList();
    // Whole year lists are compared, order included, which lets index y below address the same
    // year in every model.
    for (std::size_t m = 1; m < models.size(); ++m) {
        const std::vector<TYear> other = models[m]->Centroids.GetYearList();
        if (other != years)
            throw std::runtime_error("the years " + YearSpan(other) + " of " + TMessageText::Escape(names[m]) +
                                     " differ from the years " + YearSpan(years) + " of " +
                                     TMessageText::Escape(names.front()));
        if (sameResolution && models[m]->Resolution != first.Resolution)
            throw std::runtime_error("the resolution " + TTableWriter::FormatNumber(models[m]->Resolution) +
                                     " km per grid unit of " + TMessageText::Escape(names[m]) +
                                     " differs from the " + TTableWriter::FormatNumber(first.Resolution) + " of " +
                                     TMessageText::Escape(names.front()));
    }
    // The mean takes the first model's resolution.
    TBaseline mean{TCentroids(MeanName(models.size())), first.Resolution};
    mean.Centroids.Reserve(years.size());
    for (std::size_t y = 0; y < years.size(); ++y) {
        double x = 0.0;
        double yCoordinate = 0.0;
        std::size_t count = 0;
        for (const TBaseline* model : models) {
            const TPoint& point = model->Centroids.GetEntries()[y].second;
            // A point with either coordinate NaN is left out of both sums. For example, (1, 2),
            // (NaN, 5) and (3, 4) give a count of 2 and a mean of (2, 3); a year with no valid
            // point gives NaN, NaN.
            if (std::isnan(point.X()) || std::isnan(point.Y()))
                continue;
            x += point.X();
            yCoordinate += point.Y();
            ++count;
        }
        const double nan = std::nan("");
        mean.Centroids.SetCoords(years[y], count == 0 ? TPoint(nan, nan)
                                                      : TPoint(x / static_cast<double>(count),
                                                               yCoordinate / static_cast<double>(count)));
    }
    return mean;
}

} // namespace quorvel
