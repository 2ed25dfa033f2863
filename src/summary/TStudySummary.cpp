#include "summary/TStudySummary.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace quorvel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kShares[] = {0.05, 0.5, 0.95};
constexpr const char* kShareNames[] = {"_q05", "_q50", "_q95"};

} // namespace

TStudySummary::TStudySummary(std::vector<std::string> columnNames) : columnNames_(std::move(columnNames)) {}

void TStudySummary::StartModel(std::string_view group)
{
    const auto [found, added] = groupIndex_.try_emplace(std::string(group), groups_.size());
    if (added)
        groups_.push_back({std::string(group), {}, {}});
    current_ = &groups_[found->second];
}

void TStudySummary::Add(std::span<const TYear> years, const TColumns& columns)
{
    if (current_ == nullptr)
        throw std::logic_error("TStudySummary: rows before the first model");
    const std::size_t width = columnNames_.size();
    TGroup& group = *current_;
    group.Years.insert(group.Years.end(), years.begin(), years.end());
    const std::size_t start = group.Cells.size();
    group.Cells.resize(start + years.size() * width);
    double* cells = group.Cells.data() + start;
    for (std::size_t c = 0; c < width; ++c)
        for (std::size_t i = 0; i < years.size(); ++i)
            cells[i * width + c] = columns[c][i];
}

std::size_t TStudySummary::MemoryBytes() const
{
    std::size_t bytes = 0;
    for (const TGroup& group : groups_)
        bytes += group.Years.capacity() * sizeof(TYear) + group.Cells.capacity() * sizeof(double);
    return bytes;
}

double TStudySummary::Quantile(std::span<double> values, double p)
{
    const std::size_t n = values.size();
    if (n == 0)
        return kNaN;
    // R's quantile.default, type 7: index = 1 + (n - 1) p, the value at
    // floor(index), moved towards the next order statistic by the fraction
    // when they differ. The same floating-point steps, so the same bits.
    const double index = 1.0 + static_cast<double>(n - 1) * p;
    const double lo = std::floor(index);
    const std::size_t low = static_cast<std::size_t>(lo) - 1;
    const auto lowAt = values.begin() + static_cast<std::ptrdiff_t>(low);
    std::nth_element(values.begin(), lowAt, values.end());
    const double atLow = *lowAt;
    if (!(index > lo) || low + 1 >= n)
        return atLow;
    const double atHigh = *std::min_element(lowAt + 1, values.end());
    if (atHigh == atLow)
        return atLow;
    const double h = index - lo;
    return (1.0 - h) * atLow + h * atHigh;
}

TSummaryTable TStudySummary::Finish(const std::string& groupName) const
{
    TSummaryTable table = Columns(groupName);
    ForEachRow([&](const std::string& group, const std::vector<double>& row) {
        std::vector<std::string> text;
        if (!groupName.empty())
            text.push_back(group);
        table.AddRow(std::move(text), row);
    });
    return table;
}

void TStudySummary::Write(const std::string& groupName, TMetricsOptions::TFormat format,
                          const std::function<void(std::string_view)>& write) const
{
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    const TSummaryTable table = Columns(groupName);
    std::string out = table.Header(format);
    std::vector<std::string> text(table.TextNames.size());
    ForEachRow([&](const std::string& group, const std::vector<double>& row) {
        if (!text.empty())
            text[0] = group;
        table.AppendRow(format, text, row.data(), out);
        if (out.size() >= kPiece) {
            write(out);
            out.clear();
        }
    });
    if (!out.empty())
        write(out);
}

TSummaryTable TStudySummary::Columns(const std::string& groupName) const
{
    TSummaryTable table;
    if (!groupName.empty())
        table.TextNames.push_back(groupName);
    table.NumberNames = {"year", "n_models"};
    for (const std::string& name : columnNames_) {
        table.NumberNames.push_back(name + "_mean");
        table.NumberNames.push_back(name + "_sd");
        for (const char* share : kShareNames)
            table.NumberNames.push_back(name + share);
    }
    return table;
}

void TStudySummary::ForEachRow(const std::function<void(const std::string&, const std::vector<double>&)>& emit) const
{
    const std::size_t width = columnNames_.size();
    std::vector<double> row(2 + width * 5);
    std::vector<double> values;
    for (const TGroup& group : groups_) {
        // Rows by year, models in the order given within a year.
        std::vector<std::size_t> order(group.Years.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return group.Years[a] < group.Years[b]; });
        for (std::size_t begin = 0; begin < order.size();) {
            const TYear year = group.Years[order[begin]];
            std::size_t end = begin;
            while (end < order.size() && group.Years[order[end]] == year)
                ++end;
            row[0] = year;
            row[1] = static_cast<double>(end - begin);
            for (std::size_t c = 0; c < width; ++c) {
                values.clear();
                for (std::size_t k = begin; k < end; ++k) {
                    const double value = group.Cells[order[k] * width + c];
                    if (!std::isnan(value))
                        values.push_back(value);
                }
                double* out = &row[2 + c * 5];
                const std::size_t n = values.size();
                double mean = kNaN, sd = kNaN;
                if (n > 0) {
                    double sum = 0.0;
                    for (const double value : values)
                        sum += value;
                    mean = sum / static_cast<double>(n);
                }
                if (n > 1) {
                    double squares = 0.0;
                    for (const double value : values)
                        squares += (value - mean) * (value - mean);
                    sd = std::sqrt(squares / static_cast<double>(n - 1));
                }
                out[0] = mean;
                out[1] = sd;
                for (std::size_t q = 0; q < std::size(kShares); ++q)
                    out[2 + q] = Quantile(values, kShares[q]);
            }
            emit(group.Name, row);
            begin = end;
        }
    }
}

} // namespace quorvel
