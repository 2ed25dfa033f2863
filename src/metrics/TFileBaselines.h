#pragma once

#include "metrics/TMetricsOptions.h"
#include "metrics/TRangeMetrics.h"
#include "mp/TMPParser.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// The baselines the files of a run are compared with: the one of --compare,
// or each file's own from a study (TMetricsOptions::Baselines). Each
// baseline model is read once, however many files are compared with it, and
// only its centroids are kept, so a study holds little more than the
// centroids of its baseline models.
class TFileBaselines {
public:
    // Reads every baseline, options.Jobs models at once when `hooks` has no
    // checkpoint (a checkpoint must run on the calling thread). The one of --compare that cannot be read throws
    // std::runtime_error "baseline FILE: reason" (the run cannot go on); a
    // study's baseline that cannot be read fails only the files compared with
    // it (For). `compareMetrics` as TFileAnalysis::LoadBaseline takes it.
    static TFileBaselines Load(const TMetricsOptions& options, const TMPParser::THooks& hooks = {},
                               std::optional<TModelMetrics>* compareMetrics = nullptr);

    // Whether any file is compared with a baseline: the table then has the
    // comparison columns.
    bool Any() const { return compare_ != nullptr || !baselines_.empty(); }
    // The baseline of file `file` of options.Files, or null for none.
    // Throws std::runtime_error "baseline NAME: reason" when it could not be
    // made.
    const TBaseline* For(const TMetricsOptions& options, std::size_t file) const;

    // Gives a model measured without baseline the empty comparison
    // columns of a table that has them: `columns` columns in all.
    static void AddEmptyColumns(TModelMetrics& metrics, std::size_t columns);

    // The per-year mean of the models' centroids: in each year the mean of
    // those with a centroid there (none: no centroid). Throws
    // std::runtime_error when the models' years differ, or, unless
    // `sameResolution` is false, their resolutions.
    static TBaseline Mean(const std::vector<const TBaseline*>& models, const std::vector<std::string>& names,
                          bool sameResolution);

private:
    std::unique_ptr<TBaseline> compare_;
    // By index of options.Baselines: the baseline, or null and in reasons_
    // why not. Shared: a model that is one file's baseline is held once,
    // whatever the number of sets naming it.
    std::vector<std::shared_ptr<const TBaseline>> baselines_;
    std::vector<std::string> reasons_;
};

} // namespace quorvel
