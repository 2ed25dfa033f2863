#include "summary/TStudySummary.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <exception>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace quorvel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kShares[] = {0.05, 0.5, 0.95};
constexpr const char* kShareNames[] = {"_q05", "_q50", "_q95"};
constexpr std::size_t kStatistics = 2 + std::size(kShares);
// Records gathered before they are written to the temporary file, and read
// back at a time.
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

} // namespace

TStudySummary::TStudySummary(std::vector<std::string> columnNames, std::size_t memoryBytes)
    : columnNames_(std::move(columnNames)), memoryBytes_(memoryBytes)
{
}

void TStudySummary::StartModel(std::string_view group)
{
    const auto [found, added] = groupIndex_.try_emplace(std::string(group), groups_.size());
    if (added)
        groups_.emplace_back(group);
    current_ = found->second;
    started_ = true;
    models_.push_back({current_, recordCount_});
}

void TStudySummary::FileError(const char* what) const
{
    throw std::runtime_error(std::string("cannot ") + what + " the values of the summary in a temporary file in \"" +
                             folder_ + "\": " + std::strerror(errno));
}

void TStudySummary::OpenSpill()
{
    // In $TMPDIR, where a cluster's jobs have their scratch space, else
    // /tmp; unlinked at once, so that no end of the process leaves it.
    const char* folder = std::getenv("TMPDIR");
    folder_ = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    std::string path = folder_ + "/quorvel-summary-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        FileError("keep");
    ::unlink(path.c_str());
    spill_.reset(::fdopen(fd, "w+b"));
    if (!spill_) {
        const int error = errno;
        ::close(fd);
        errno = error;
        FileError("keep");
    }
}

void TStudySummary::WriteRecords()
{
    if (!records_.empty() && std::fwrite(records_.data(), sizeof(double), records_.size(), spill_.get()) !=
                                 records_.size())
        FileError("keep");
    records_.clear();
}

void TStudySummary::Add(std::span<const TYear> years, const TColumns& columns)
{
    if (!started_)
        throw std::logic_error("TStudySummary: rows before the first model");
    const std::size_t width = columnNames_.size();
    for (std::size_t i = 0; i < years.size(); ++i) {
        // Grown by hand up to the limit: doubling past it would hold twice
        // the values while they move.
        if (!spill_ && records_.size() + width + 2 > records_.capacity())
            records_.reserve(std::min(std::max<std::size_t>(2 * records_.capacity(), 1024),
                                      memoryBytes_ / sizeof(double) + width + 2));
        ++rows_[{current_, years[i]}];
        TModelRows& model = models_.back();
        if (model.Rows == 0)
            model.FirstYear = years[i];
        else if (years[i] <= model.LastYear)
            throw std::invalid_argument("a model's years must rise");
        else if (years[i] != model.LastYear + 1)
            model.Consecutive = false;
        model.LastYear = years[i];
        ++model.Rows;
        ++recordCount_;
        records_.push_back(static_cast<double>(current_));
        records_.push_back(years[i]);
        for (std::size_t c = 0; c < width; ++c)
            records_.push_back(columns[c][i]);
        const std::size_t bytes = records_.size() * sizeof(double);
        if (spill_ && bytes >= kBufferBytes) {
            WriteRecords();
        } else if (!spill_ && bytes > memoryBytes_) {
            OpenSpill();
            WriteRecords();
            std::vector<double>().swap(records_);
            records_.reserve(kBufferBytes / sizeof(double) + width + 2);
        }
    }
}

void TStudySummary::ForEachRecord(TKey first, TKey last, const std::function<void(const double*)>& record)
{
    const std::size_t size = columnNames_.size() + 2;
    if (spill_) {
        WriteRecords();
        if (std::fflush(spill_.get()) != 0)
            FileError("keep");
    }
    std::vector<double> buffer;
    const int fd = spill_ ? ::fileno(spill_.get()) : -1;
    // Rows [begin, end) of the records, from memory or the file.
    auto visit = [&](std::size_t begin, std::size_t end, bool filter) {
        while (begin < end) {
            const double* rows = nullptr;
            std::size_t count = end - begin;
            if (!spill_) {
                rows = records_.data() + begin * size;
            } else {
                count = std::min(count, std::max<std::size_t>(1, kBufferBytes / sizeof(double) / size));
                buffer.resize(count * size);
                const std::size_t bytes = count * size * sizeof(double);
                const auto offset = static_cast<off_t>(begin * size * sizeof(double));
                if (::pread(fd, buffer.data(), bytes, offset) != static_cast<ssize_t>(bytes))
                    FileError("read");
                rows = buffer.data();
            }
            for (std::size_t r = 0; r < count; ++r) {
                const double* at = rows + r * size;
                const TKey key{static_cast<std::size_t>(at[0]), static_cast<TYear>(at[1])};
                if (!filter || (!(key < first) && !(last < key)))
                    record(at);
            }
            begin += count;
        }
    };
    for (const TModelRows& model : models_) {
        const TKey from{model.Group, model.FirstYear}, to{model.Group, model.LastYear};
        if (model.Rows == 0 || to < first || last < from)
            continue;
        if (!model.Consecutive) {
            visit(model.FirstRecord, model.FirstRecord + model.Rows, true);
            continue;
        }
        // Years one apart: the rows of the range by arithmetic.
        const TYear low = model.Group == first.first ? std::max(first.second, model.FirstYear) : model.FirstYear;
        const TYear high = model.Group == last.first ? std::min(last.second, model.LastYear) : model.LastYear;
        if (low > high)
            continue;
        const std::size_t begin = model.FirstRecord + static_cast<std::size_t>(low - model.FirstYear);
        visit(begin, begin + static_cast<std::size_t>(high - low) + 1, false);
    }
}

double TStudySummary::Quantile(std::span<double> values, double p)
{
    std::size_t placed = 0;
    return Quantile(values, p, placed);
}

double TStudySummary::Quantile(std::span<double> values, double p, std::size_t& placed)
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
    // Positions before `placed` hold no value larger than those from it on
    // (an earlier, smaller share's selection): only the rest is searched.
    if (low + 1 != placed) {
        const auto from = low >= placed ? values.begin() + static_cast<std::ptrdiff_t>(placed) : values.begin();
        std::nth_element(from, lowAt, values.end());
        placed = low + 1;
    }
    const double atLow = *lowAt;
    if (!(index > lo) || low + 1 >= n)
        return atLow;
    const double atHigh = *std::min_element(lowAt + 1, values.end());
    if (atHigh == atLow)
        return atLow;
    const double h = index - lo;
    return (1.0 - h) * atLow + h * atHigh;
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

TSummaryTable TStudySummary::Finish(const std::string& groupName)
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
                          const std::function<void(std::string_view)>& write)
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

void TStudySummary::ComputeRow(const double* cells, std::size_t models, TYear year, double* row,
                               std::vector<double>& values) const
{
    const std::size_t width = columnNames_.size();
    row[0] = year;
    row[1] = static_cast<double>(models);
    for (std::size_t c = 0; c < width; ++c) {
        values.clear();
        for (std::size_t m = 0; m < models; ++m) {
            const double value = cells[m * width + c];
            if (!std::isnan(value))
                values.push_back(value);
        }
        double* out = row + 2 + c * kStatistics;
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
        std::size_t placed = 0; // the shares ascend
        for (std::size_t q = 0; q < std::size(kShares); ++q)
            out[2 + q] = Quantile(values, kShares[q], placed);
    }
}

void TStudySummary::ForEachRow(const std::function<void(const std::string&, const std::vector<double>&)>& emit)
{
    const std::size_t width = columnNames_.size();
    const std::size_t rowWidth = 2 + width * kStatistics;
    std::vector<double> row(rowWidth);
    // Rows are computed a chunk at a time, the chunk's keys split among
    // threads_ threads (the run's jobs, idle by now), and handed on in order.
    constexpr std::size_t kChunk = 256;
    std::vector<double> chunkRows;
    std::vector<std::vector<double>> scratch(std::max(1u, threads_));
    // Passes over the kept records, each gathering the rows of the next
    // groups and years that fit in memoryBytes_, in the order given, so a
    // year's values are in model order whether they were spilled or not.
    for (auto passBegin = rows_.begin(); passBegin != rows_.end();) {
        std::map<TKey, std::pair<std::size_t, std::size_t>> slots; // key: first cell, next cell
        std::size_t cells = 0;
        auto passEnd = passBegin;
        while (passEnd != rows_.end()) {
            const std::size_t more = passEnd->second * width;
            if (!slots.empty() && (cells + more) * sizeof(double) > memoryBytes_)
                break;
            slots.emplace(passEnd->first, std::pair(cells, cells));
            cells += more;
            ++passEnd;
        }
        const auto gathered = std::make_unique_for_overwrite<double[]>(cells);
        const TKey first = passBegin->first;
        const TKey last = std::prev(passEnd)->first;
        ForEachRecord(first, last, [&](const double* record) {
            const TKey key{static_cast<std::size_t>(record[0]), static_cast<TYear>(record[1])};
            std::size_t& next = slots.find(key)->second.second;
            std::copy(record + 2, record + 2 + width, gathered.get() + next);
            next += width;
        });
        // The pass's keys with their rows and where their values start.
        std::vector<std::pair<std::map<TKey, std::size_t>::const_iterator, std::size_t>> keys;
        for (auto key = passBegin; key != passEnd; ++key)
            keys.emplace_back(key, slots.at(key->first).first);
        for (std::size_t begin = 0; begin < keys.size(); begin += kChunk) {
            const std::size_t count = std::min(kChunk, keys.size() - begin);
            chunkRows.resize(count * rowWidth);
            auto compute = [&](std::size_t part, std::size_t parts) {
                for (std::size_t k = count * part / parts; k < count * (part + 1) / parts; ++k) {
                    const auto& [key, offset] = keys[begin + k];
                    ComputeRow(gathered.get() + offset, key->second, key->first.second,
                               chunkRows.data() + k * rowWidth, scratch[part]);
                }
            };
            const std::size_t parts = std::min<std::size_t>(scratch.size(), count);
            std::vector<std::thread> helpers;
            std::vector<std::exception_ptr> failures(parts);
            std::size_t part = 1;
            // A thread the system refuses leaves its part to this one.
            try {
                for (; part < parts; ++part)
                    helpers.emplace_back([&, part] {
                        try {
                            compute(part, parts);
                        } catch (...) {
                            failures[part] = std::current_exception();
                        }
                    });
            } catch (const std::system_error&) {
            }
            compute(0, parts);
            for (std::size_t rest = part; rest < parts; ++rest)
                compute(rest, parts);
            for (std::thread& helper : helpers)
                helper.join();
            for (const std::exception_ptr& failure : failures)
                if (failure)
                    std::rethrow_exception(failure);
            for (std::size_t k = 0; k < count; ++k) {
                std::copy_n(chunkRows.data() + k * rowWidth, rowWidth, row.begin());
                emit(groups_[keys[begin + k].first->first.first], row);
            }
        }
        passBegin = passEnd;
    }
}

} // namespace quorvel
