/*
 * Builds the per-model and per-scenario summaries from a metrics table held as one vector per
 * column. After CheckShape, ForEachModel cuts the rows into models. Each model's slice of years
 * and metric columns goes either to a TModelSummary, cleared for every model and read back as one
 * row, or to a single TStudySummary that gathers all models before Finish.
 */
#include "summary/TTableSummaries.h"

#include "summary/TModelSummary.h"
#include "summary/TStudySummary.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace quorvel {

namespace {

using TInput = TTableSummaries::TInput;

void CheckShape(const TInput& input)
{
    const std::size_t rows = input.Years.size();
    // Every per-row column must be as long as Years, and each name list as long as its column
    // list; otherwise nothing is summarised.
    bool ok = input.Files.size() == rows && input.Labels.size() == input.LabelNames.size() &&
              input.Columns.size() == input.ColumnNames.size();
    for (const auto& label : input.Labels)
        ok = ok && label.size() == rows;
    for (const auto& column : input.Columns)
        ok = ok && column.size() == rows;
    if (!ok)
        throw std::invalid_argument("the metrics table's columns differ in length");
}

// Calls `model(begin, end)` for each model's rows, in table order.
void ForEachModel(const TInput& input, const std::function<void(std::size_t, std::size_t)>& model)
{
    const std::size_t rows = input.Years.size();
    auto sameModel = [&](std::size_t a, std::size_t b) {
        // A new model starts where the file or any label changes, or where the year fails to rise.
        // Files a, a, a with years 1, 2, 1 give the models [0, 2) and [2, 3). So every model hands
        // its years on strictly rising, as TStudySummary::Add requires.
        if (input.Files[a] != input.Files[b] || input.Years[b] <= input.Years[a])
            return false;
        return std::all_of(input.Labels.begin(), input.Labels.end(),
                           [&](const std::vector<std::string>& label) { return label[a] == label[b]; });
    };
    // An empty table never calls `model`; otherwise each row falls in exactly one model.
    for (std::size_t begin = 0; begin < rows;) {
        std::size_t end = begin + 1;
        while (end < rows && sameModel(end - 1, end))
            ++end;
        model(begin, end);
        begin = end;
    }
}

std::vector<std::span<const double>> Slice(const TInput& input, std::size_t begin, std::size_t end)
{
    std::vector<std::span<const double>> columns;
    columns.reserve(input.Columns.size());
    for (const auto& column : input.Columns)
        columns.push_back(column.subspan(begin, end - begin));
    return columns;
}

} // namespace

std::vector<std::string> TTableSummaries::ModelTextNames(const std::vector<std::string>& labelNames)
{
    std::vector<std::string> names{"file"};
    names.insert(names.end(), labelNames.begin(), labelNames.end());
    return names;
}

std::optional<std::size_t> TTableSummaries::GroupLabel(const std::vector<std::string>& labelNames)
{
    const auto found = std::find(labelNames.begin(), labelNames.end(), kGroupLabel);
    if (found == labelNames.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - labelNames.begin());
}

TSummaryTable TTableSummaries::ModelSummaries(const TInput& input)
{
    CheckShape(input);
    TModelSummary summary(input.ColumnNames);
    TSummaryTable table;
    table.TextNames = ModelTextNames(input.LabelNames);
    table.NumberNames = summary.Names();
    ForEachModel(input, [&](std::size_t begin, std::size_t end) {
        summary.Clear();
        summary.Add(std::span(input.Years).subspan(begin, end - begin), Slice(input, begin, end));
        // The model's file and labels are taken from its first row, and they are equal in all its
        // rows.
        std::vector<std::string> text{input.Files[begin]};
        for (const auto& label : input.Labels)
            text.push_back(label[begin]);
        table.AddRow(std::move(text), summary.Values());
    });
    return table;
}

TSummaryTable TTableSummaries::StudySummary(const TInput& input)
{
    CheckShape(input);
    const std::optional<std::size_t> group = GroupLabel(input.LabelNames);
    TStudySummary summary(input.ColumnNames);
    ForEachModel(input, [&](std::size_t begin, std::size_t end) {
        // Without a scenario label, every model falls in one group with an empty name.
        summary.StartModel(group ? input.Labels[*group][begin] : std::string());
        summary.Add(std::span(input.Years).subspan(begin, end - begin), Slice(input, begin, end));
    });
    // An empty group name makes Finish leave out the group column.
    return summary.Finish(group ? kGroupLabel : "");
}

} // namespace quorvel
