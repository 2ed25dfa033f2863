/*
 * Resolves TStudyInputs into the per-model vectors of TMetricsOptions. Resolve builds one TEntry
 * per given path and per study row, expands folder entries into the models under them through
 * TModelFolder, and computes each model's labels from the template and the study's label columns.
 * It then marks repeated scenario replicates as failures, assigns baselines, and writes everything
 * into options in one order. A failed model stays in the list with its reason, so index m means
 * the same model in Files, Labels, StartYears, FileFailures and FileBaselines.
 */
#include "study/TStudy.h"

#include "mp/TMessageText.h"
#include "study/TLabelTemplate.h"
#include "study/TModelFolder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

namespace quorvel {

namespace {

// One model (or folder) of the run with what the study gives it.
struct TEntry {
    std::string Path;
    TYear StartYear = 0;
    std::string Baseline; // a study row's baseline model; empty for none
    // Values of the study's label columns; empty for a FILE entry.
    std::vector<std::string> StudyLabels;
    // Empty means the model has not failed. It is set by a folder listing, a template mismatch or
    // a repeated replicate, and an earlier reason is never overwritten.
    std::string Failure;
    bool FromFolder = false;
};

std::string Resolved(const std::string& folder, const std::string& path)
{
    // Absolute paths, "-" and tables without a folder are kept as given. Example: folder "runs/"
    // and path "a.mp" give "runs/a.mp", since the folder already ends in '/'.
    if (path.empty() || path.front() == '/' || path == "-" || folder.empty())
        return path;
    return folder + path;
}

// A whole number, also in a decimal form such as "1990.0" (a column with
// gaps written from a data frame holds floating-point numbers).
TYear ParseYear(const std::string& text, const std::string& place)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars does not accept a leading '+', so a single one is skipped first; a lone "+" then
    // fails the begin == end test.
    if (begin != end && *begin == '+')
        ++begin;
    double value = 0.0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // Example: "1990.0" gives 1990, while "1990.5" fails the truncation test. A NaN also fails
    // that test, because it does not equal itself, and an infinity fails the range test.
    if (begin == end || error != std::errc() || stop != end || !(value == std::trunc(value)) ||
        value < std::numeric_limits<TYear>::min() || value > std::numeric_limits<TYear>::max())
        throw std::invalid_argument(place + ": start_year \"" + TMessageText::Escape(text) +
                                    "\" is not a whole number from " +
                                    std::to_string(std::numeric_limits<TYear>::min()) + " to " +
                                    std::to_string(std::numeric_limits<TYear>::max()));
    // The range check above guarantees the conversion keeps the value.
    return static_cast<TYear>(value);
}

std::ptrdiff_t ColumnIndex(const std::vector<std::string>& columns, const char* name)
{
    const auto found = std::find(columns.begin(), columns.end(), name);
    return found == columns.end() ? -1 : found - columns.begin();
}

} // namespace

void TStudy::Resolve(TStudyInputs inputs, TMetricsOptions& options)
{
    // A plain list of models keeps its paths and nothing per file: no
    // per-file entries are made for it, which for a long list would cost
    // more than the run itself.
    if (inputs.LabelTemplate.empty() && !inputs.Study && inputs.StartYears.empty() &&
        inputs.BaselineScenario.empty() &&
        std::none_of(inputs.Files.begin(), inputs.Files.end(),
                     [](const std::string& path) { return TModelFolder::IsFolder(path); })) {
        // Without labels, study, start years, baseline scenario or folders, the paths are moved
        // over unchanged and every other option keeps its value.
        options.Files = std::move(inputs.Files);
        return;
    }

    std::optional<TLabelTemplate> labelTemplate;
    if (!inputs.LabelTemplate.empty())
        labelTemplate.emplace(inputs.LabelTemplate);
    // Start years pair with Files one to one, and study rows take theirs from their own column.
    if (!inputs.StartYears.empty() && inputs.StartYears.size() != inputs.Files.size())
        throw std::invalid_argument("a start year for each of " + std::to_string(inputs.Files.size()) +
                                    " files is needed, not " + std::to_string(inputs.StartYears.size()));

    std::vector<std::string> labelNames;
    if (labelTemplate)
        labelNames = labelTemplate->Names();

    std::vector<TEntry> entries;
    entries.reserve(inputs.Files.size() + (inputs.Study ? inputs.Study->Rows.size() : 0));
    for (std::size_t k = 0; k < inputs.Files.size(); ++k)
        entries.push_back({std::move(inputs.Files[k]),
                           inputs.StartYears.empty() ? options.StartYear : inputs.StartYears[k], {}, {}, {}, false});
    // Leaves the moved-from vector in a known empty state.
    inputs.Files = {};

    // The study's columns: file, start_year and baseline say what to do,
    // every other one is a label column.
    std::vector<std::size_t> studyLabelColumns;
    // perFile decides whether options.StartYears is filled. It is true when start years were given
    // per file or when a study is present.
    bool perFile = !inputs.StartYears.empty();
    if (inputs.Study) {
        const TStudyTable& study = *inputs.Study;
        perFile = true;
        const std::ptrdiff_t fileColumn = ColumnIndex(study.Columns, "file");
        const std::ptrdiff_t yearColumn = ColumnIndex(study.Columns, "start_year");
        const std::ptrdiff_t baselineColumn = ColumnIndex(study.Columns, "baseline");
        if (fileColumn < 0)
            throw std::invalid_argument("the study " + study.Name + " has no column \"file\"");
        if (study.Rows.empty())
            throw std::invalid_argument("the study " + study.Name + " names no file");
        // Label columns keep the study's column order and follow the template's fields in
        // labelNames.
        for (std::size_t c = 0; c < study.Columns.size(); ++c) {
            const std::string& name = study.Columns[c];
            if (name == "file" || name == "start_year" || name == "baseline")
                continue;
            if (name == "year")
                throw std::invalid_argument("the study " + study.Name +
                                            " has a column \"year\", which is a column of the table already");
            if (std::find(labelNames.begin(), labelNames.end(), name) != labelNames.end())
                throw std::invalid_argument("the column \"" + TMessageText::Escape(name) + "\" of the study " +
                                            study.Name + " is a field of the label template too");
            studyLabelColumns.push_back(c);
            labelNames.push_back(name);
        }
        // Maps each resolved path to its first row, so that a repeated path is reported with the
        // places of both rows. Only study rows are compared with each other here, not Files.
        std::map<std::string, std::size_t> rowOfPath;
        for (std::size_t r = 0; r < study.Rows.size(); ++r) {
            const std::vector<std::string>& row = study.Rows[r];
            const std::string& place = study.Places[r];
            if (row[static_cast<std::size_t>(fileColumn)].empty())
                throw std::invalid_argument(place + ": the file is empty");
            TEntry entry;
            entry.Path = Resolved(study.Folder, row[static_cast<std::size_t>(fileColumn)]);
            const auto [previous, added] = rowOfPath.emplace(entry.Path, r);
            if (!added)
                throw std::invalid_argument(place + ": the file " + TMessageText::Quote(entry.Path) +
                                            " is the file of " + study.Places[previous->second] + " too");
            // An empty start_year cell falls back to the run's default start year.
            entry.StartYear = options.StartYear;
            if (yearColumn >= 0 && !row[static_cast<std::size_t>(yearColumn)].empty())
                entry.StartYear = ParseYear(row[static_cast<std::size_t>(yearColumn)], place);
            if (baselineColumn >= 0 && !row[static_cast<std::size_t>(baselineColumn)].empty())
                entry.Baseline = Resolved(study.Folder, row[static_cast<std::size_t>(baselineColumn)]);
            for (const std::size_t c : studyLabelColumns)
                entry.StudyLabels.push_back(row[c]);
            entries.push_back(std::move(entry));
        }
    }

    // Folders stand for the models under them.
    std::vector<TEntry> models;
    models.reserve(entries.size());
    bool folders = false;
    // Each model found under a folder is a copy of the folder's entry, so it shares the folder's
    // start year, baseline and study labels. An unreadable or empty folder stays as one failed
    // entry under the folder's own path.
    for (TEntry& entry : entries) {
        if (!TModelFolder::IsFolder(entry.Path)) {
            models.push_back(std::move(entry));
            continue;
        }
        folders = true;
        std::vector<std::string> found;
        try {
            found = TModelFolder::List(entry.Path);
            if (found.empty())
                entry.Failure = "no file ending in .mp or .mp.gz under the folder";
        } catch (const std::runtime_error& error) {
            entry.Failure = error.what();
        }
        for (std::string& path : found) {
            TEntry model = entry;
            model.Path = std::move(path);
            model.FromFolder = true;
            models.push_back(std::move(model));
        }
        if (found.empty())
            models.push_back(std::move(entry));
    }
    entries = {};

    const bool baselineScenario = !inputs.BaselineScenario.empty();
    const bool anyStudyBaseline =
        std::any_of(models.begin(), models.end(), [](const TEntry& entry) { return !entry.Baseline.empty(); });
    if (labelNames.empty() && !perFile && !folders && !baselineScenario) {
        // A template without fields labels nothing.
        options.Files.clear();
        options.Files.reserve(models.size());
        for (TEntry& model : models)
            options.Files.push_back(std::move(model.Path));
        return;
    }

    // Labels of each model: the template's fields, then the study's columns.
    const std::size_t templateCount = labelTemplate ? labelTemplate->Names().size() : 0;
    // Each row of labels is the template values, then the study labels, padded to
    // labelNames.size(). Example: field {scenario} and study column "site": a model from Files
    // gets [its scenario, ""].
    std::vector<std::vector<std::string>> labels(models.size());
    for (std::size_t m = 0; m < models.size(); ++m) {
        TEntry& model = models[m];
        std::vector<std::string>& values = labels[m];
        if (labelTemplate) {
            auto matched = labelTemplate->Match(model.Path);
            if (matched)
                values = std::move(*matched);
            else
                values.assign(templateCount, std::string());
            // A folder failure is kept rather than replaced by the mismatch.
            if (!matched && model.Failure.empty())
                model.Failure = "does not match the label template \"" + labelTemplate->Text() + "\"";
        }
        values.insert(values.end(), model.StudyLabels.begin(), model.StudyLabels.end());
        values.resize(labelNames.size());
    }

    // A scenario's replicate names one model: the later ones fail.
    const std::ptrdiff_t scenarioLabel = ColumnIndex(labelNames, "scenario");
    const std::ptrdiff_t replicateLabel = ColumnIndex(labelNames, "replicate");
    std::map<std::pair<std::string, std::string>, std::size_t> replicates;
    // The check runs only when both labels exist, from the template or the study. Failed models
    // and empty replicates are skipped, and the first model of a pair, in list order, keeps it.
    // The map is reused below to pair models with the baseline scenario.
    if (scenarioLabel >= 0 && replicateLabel >= 0) {
        for (std::size_t m = 0; m < models.size(); ++m) {
            if (!models[m].Failure.empty())
                continue;
            const std::string& scenario = labels[m][static_cast<std::size_t>(scenarioLabel)];
            const std::string& replicate = labels[m][static_cast<std::size_t>(replicateLabel)];
            if (replicate.empty())
                continue;
            const auto [first, added] = replicates.emplace(std::pair(scenario, replicate), m);
            if (!added)
                models[m].Failure = "replicate \"" + TMessageText::Escape(replicate) + "\" of scenario \"" +
                                    TMessageText::Escape(scenario) + "\" is " +
                                    TMessageText::Quote(models[first->second].Path) + " already";
        }
    }

    // Baselines: a study row's own, else the baseline scenario's model of
    // the same replicate, else the mean of the baseline scenario's models.
    std::vector<TMetricsOptions::TBaselineModels> baselines;
    std::vector<std::size_t> fileBaselines(models.size(), TMetricsOptions::kNoBaseline);
    std::vector<std::string> baselineNames(models.size());
    // Single baselines are shared by path and start year. Example: two models with baseline "b.mp"
    // and start year 1990 share index 0, and a third with 2000 gets index 1.
    std::map<std::pair<std::string, TYear>, std::size_t> single;
    auto singleBaseline = [&](const std::string& path, TYear startYear) {
        const auto [found, added] = single.emplace(std::pair(path, startYear), baselines.size());
        if (added)
            baselines.push_back({{path}, {startYear}});
        return found->second;
    };
    for (std::size_t m = 0; m < models.size(); ++m) {
        // A study row's own baseline is set first. The scenario pass below skips any model that
        // already has one.
        if (!models[m].Baseline.empty() && models[m].Failure.empty()) {
            fileBaselines[m] = singleBaseline(models[m].Baseline, models[m].StartYear);
            baselineNames[m] = models[m].Baseline;
        }
    }
    if (baselineScenario) {
        const std::string& name = inputs.BaselineScenario;
        if (scenarioLabel < 0)
            throw std::invalid_argument("the baseline scenario \"" + TMessageText::Escape(name) +
                                        "\" needs a scenario for each model: a field {scenario} of the label "
                                        "template or a column \"scenario\" of the study");
        const auto scenario = static_cast<std::size_t>(scenarioLabel);
        std::vector<std::size_t> reference;
        std::vector<std::string> scenarios;
        // reference collects the models of the baseline scenario. scenarios collects the other
        // distinct scenarios, in first-seen order, only for the error message. Failed models count
        // in neither.
        for (std::size_t m = 0; m < models.size(); ++m) {
            if (!models[m].Failure.empty())
                continue;
            if (labels[m][scenario] == name)
                reference.push_back(m);
            else if (std::find(scenarios.begin(), scenarios.end(), labels[m][scenario]) == scenarios.end())
                scenarios.push_back(labels[m][scenario]);
        }
        if (reference.empty()) {
            std::string known;
            for (const std::string& other : scenarios)
                known += (known.empty() ? "" : ", ") + TMessageText::Quote(other);
            throw std::invalid_argument("no model has the baseline scenario \"" + TMessageText::Escape(name) +
                                        "\" (the scenarios are " + (known.empty() ? "none" : known) + ")");
        }
        std::size_t mean = TMetricsOptions::kNoBaseline;
        for (std::size_t m = 0; m < models.size(); ++m) {
            // Models of the baseline scenario get no baseline themselves, nor do failed models or
            // models with a study baseline.
            if (!models[m].Failure.empty() || labels[m][scenario] == name || fileBaselines[m] != TMetricsOptions::kNoBaseline)
                continue;
            std::size_t pair = TMetricsOptions::kNoBaseline;
            if (replicateLabel >= 0 && !labels[m][static_cast<std::size_t>(replicateLabel)].empty()) {
                // The replicate map holds only models that had not failed and had both labels, so
                // a hit is a valid reference model with the same replicate.
                const auto found = replicates.find({name, labels[m][static_cast<std::size_t>(replicateLabel)]});
                if (found != replicates.end())
                    pair = found->second;
            }
            if (pair != TMetricsOptions::kNoBaseline) {
                // The paired baseline uses the reference model's own start year, not the compared
                // model's.
                fileBaselines[m] = singleBaseline(models[pair].Path, models[pair].StartYear);
                baselineNames[m] = models[pair].Path;
                continue;
            }
            // The mean entry is built once, on first need, from all reference models and then
            // shared. Example: three reference models give the label "mean of 3".
            if (mean == TMetricsOptions::kNoBaseline) {
                mean = baselines.size();
                TMetricsOptions::TBaselineModels all;
                for (const std::size_t r : reference) {
                    all.Files.push_back(models[r].Path);
                    all.StartYears.push_back(models[r].StartYear);
                }
                baselines.push_back(std::move(all));
            }
            fileBaselines[m] = mean;
            baselineNames[m] = "mean of " + std::to_string(reference.size());
        }
    }
    const bool anyBaseline = anyStudyBaseline || baselineScenario;
    if (anyBaseline) {
        if (std::find(labelNames.begin(), labelNames.end(), "baseline") != labelNames.end())
            throw std::invalid_argument("a label named \"baseline\" would share its name with the column that "
                                        "names each model's baseline");
        // The baseline label is always the last column, and it is empty for models without a
        // baseline.
        labelNames.emplace_back("baseline");
        for (std::size_t m = 0; m < models.size(); ++m)
            labels[m].push_back(std::move(baselineNames[m]));
    }

    // Only the per-file vectors the run needs are filled: the others stay
    // empty (TMetricsOptions reads an empty one as "the same for every file").
    const bool anyFailure =
        std::any_of(models.begin(), models.end(), [](const TEntry& model) { return !model.Failure.empty(); });
    options.Files.clear();
    // shrink_to_fit releases the capacity left by earlier contents before the new reserve.
    options.Files.shrink_to_fit();
    options.Files.reserve(models.size());
    options.StartYears = {};
    options.FileFailures = {};
    // StartYears and FileFailures are filled only when needed. When filled, they are filled in the
    // same model order as Files, so their entries line up by index.
    if (perFile)
        options.StartYears.reserve(models.size());
    if (anyFailure)
        options.FileFailures.reserve(models.size());
    for (TEntry& model : models) {
        options.Files.push_back(std::move(model.Path));
        if (perFile)
            options.StartYears.push_back(model.StartYear);
        if (anyFailure)
            options.FileFailures.push_back(std::move(model.Failure));
    }
    options.LabelNames = std::move(labelNames);
    options.Labels.clear();
    // Labels stays empty when there are no label names.
    if (!options.LabelNames.empty())
        options.Labels = std::move(labels);
    options.Baselines = std::move(baselines);
    // FileBaselines is left empty when no model can have a baseline.
    options.FileBaselines = anyBaseline ? std::move(fileBaselines) : std::vector<std::size_t>();
}

} // namespace quorvel
