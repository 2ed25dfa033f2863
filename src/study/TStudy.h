#pragma once

#include "metrics/TMetricsOptions.h"
#include "model/TYear.h"
#include "study/TStudyFile.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// What a run is asked to analyse, before it is resolved into models: paths
// of models or folders, the label template, the study and the baseline
// scenario, as the command line and the bindings take them.
struct TStudyInputs {
    // Models or folders of models, as given.
    std::vector<std::string> Files;
    // The start year of each entry of Files, or empty for the options' one.
    std::vector<TYear> StartYears;
    // --label; empty for none.
    std::string LabelTemplate;
    // --study; its rows come after Files.
    std::optional<TStudyTable> Study;
    // --baseline-scenario; empty for none.
    std::string BaselineScenario;
};

// Turns a study into the run's models: folders into the models under them,
// labels from the paths (TLabelTemplate) and the study's columns, each
// model's start year, and each model's baseline: the one of its study row,
// or with a baseline scenario the model of that scenario with the same
// replicate, else the per-year mean of that scenario's models. The
// quorvel-metrics command line and the bindings resolve with it, so they
// analyse the same models with the same labels.
class TStudy {
public:
    // Sets options.Files, LabelNames, Labels, StartYears, Baselines,
    // FileBaselines and FileFailures (the per-file vectors only when a file
    // needs them: without labels, study or baseline scenario a run's options
    // stay as they were). A model that fails before it is read (a path the
    // template does not match, a replicate given twice in a scenario, a
    // folder without models) is kept with its reason in FileFailures.
    // Throws std::invalid_argument with a one-line message for a bad
    // template or study (naming the study row), and a baseline scenario
    // without scenario labels or without models.
    static void Resolve(TStudyInputs inputs, TMetricsOptions& options);
};

} // namespace quorvel
