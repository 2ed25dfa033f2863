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
constexpr const char* kShareNames[] = {"_q05", "_q50", "_q95"};
constexpr std::size_t kStatistics = 2 + std::size(TStudySummary::kShares);
// Records gathered before they are written to the temporary file, and read
// back at a time.
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

} // namespace

TStudySummary::TStudySummary(std::vector<std::string> columnNames, std::size_t memoryBytes, std::size_t passBytes)
    : columnNames_(std::move(columnNames)), memoryBytes_(memoryBytes), passBytes_(passBytes)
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
    const std::size_t size = width + 2;
    // The cap's worth at once: pages are only touched as values arrive, and
    // growing by doubling would copy them and hold twice the values while
    // they move. Once spilled, the same room serves the passes at the end.
    if (records_.capacity() == 0)
        records_.reserve(memoryBytes_ / sizeof(double) + size);
    // Consecutive years of a group are neighbours among the rows: after the
    // first, each is found by a step, not a search.
    auto at = rows_.end();
    for (std::size_t i = 0; i < years.size(); ++i) {
        const TKey key{current_, years[i]};
        if (at == rows_.end() || at->first != key) {
            at = rows_.lower_bound(key);
            if (at == rows_.end() || at->first != key)
                at = rows_.emplace_hint(at, key, 0);
        }
        ++at->second;
        ++at;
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
        const std::size_t end = records_.size();
        records_.resize(end + size);
        double* record = records_.data() + end;
        record[0] = static_cast<double>(current_);
        record[1] = years[i];
        for (std::size_t c = 0; c < width; ++c)
            record[2 + c] = columns[c][i];
        // Once spilled, written a megabyte at a time: larger writes to a
        // busy disk were held back far longer.
        const std::size_t bytes = (end + size) * sizeof(double);
        if (spill_ ? bytes >= kBufferBytes : bytes > memoryBytes_) {
            if (!spill_)
                OpenSpill();
            WriteRecords();
        }
    }
}

void TStudySummary::Gather(std::span<TPassKey> keys, double* gathered)
{
    const std::size_t width = columnNames_.size();
    const std::size_t size = width + 2;
    const TKey first = keys.front().Key, last = keys.back().Key;
    std::vector<double> buffer;
    const int fd = spill_ ? ::fileno(spill_.get()) : -1;
    auto keyOf = [](const double* at) { return TKey{static_cast<std::size_t>(at[0]), static_cast<TYear>(at[1])}; };
    // Records [begin, end), from memory or the file, each value to its
    // key's column: a key's values are column after column, each column in
    // model order.
    auto visit = [&](std::size_t begin, std::size_t end, bool filter) {
        auto key = keys.begin();
        bool found = false;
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
                const TKey atKey = keyOf(at);
                if (filter && (atKey < first || last < atKey))
                    continue;
                // A model's keys rise: the first is searched for, the
                // others are at most a few steps on.
                if (!found) {
                    key = std::lower_bound(keys.begin(), keys.end(), atKey,
                                           [](const TPassKey& k, const TKey& x) { return k.Key < x; });
                    found = true;
                }
                while (key->Key < atKey)
                    ++key;
                const std::size_t models = key->Row->second;
                double* to = gathered + key->FirstCell + key->Models++;
                for (std::size_t c = 0; c < width; ++c)
                    to[c * models] = at[2 + c];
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

void TStudySummary::ComputeRow(double* cells, std::size_t models, TYear year, double* row) const
{
    const std::size_t width = columnNames_.size();
    row[0] = year;
    row[1] = static_cast<double>(models);
    for (std::size_t c = 0; c < width; ++c) {
        // The column's values without the empty cells, in model order (the
        // sums below add them in that order), moved to its front.
        double* const column = cells + c * models;
        std::size_t n = 0;
        for (std::size_t m = 0; m < models; ++m)
            if (!std::isnan(column[m]))
                column[n++] = column[m];
        const std::span<double> values(column, n);
        double* out = row + 2 + c * kStatistics;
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
        Quantiles(values, std::span<double, std::size(kShares)>(out + 2, std::size(kShares)));
    }
}

void TStudySummary::ForEachRow(const std::function<void(const std::string&, const std::vector<double>&)>& emit)
{
    const std::size_t width = columnNames_.size();
    const std::size_t rowWidth = 2 + width * kStatistics;
    std::vector<double> row(rowWidth);
    // A pass's rows are computed at once, so it holds at most this many
    // (a long model of few values a year would make many).
    constexpr std::size_t kPassRows = 1024;
    std::vector<double> passRows;
    // The values of a pass, gathered key by key. Once the records are all
    // in the file, the room that held them before they were written serves.
    std::vector<double> gathered;
    if (spill_) {
        WriteRecords();
        if (std::fflush(spill_.get()) != 0)
            FileError("keep");
        gathered.swap(records_);
    }
    const std::size_t passBytes = spill_ ? memoryBytes_ : std::min(memoryBytes_, passBytes_);
    std::vector<TPassKey> keys;
    // Passes over the kept records, each gathering the rows of the next
    // groups and years that fit in passBytes, in the order given, so a
    // year's values are in model order whether they were spilled or not.
    for (auto passBegin = rows_.cbegin(); passBegin != rows_.cend();) {
        keys.clear();
        std::size_t cells = 0;
        auto passEnd = passBegin;
        while (passEnd != rows_.cend() && keys.size() < kPassRows) {
            const std::size_t more = passEnd->second * width;
            if (!keys.empty() && (cells + more) * sizeof(double) > passBytes)
                break;
            keys.push_back({passEnd->first, passEnd, cells, 0});
            cells += more;
            ++passEnd;
        }
        if (gathered.size() < cells)
            gathered.resize(cells);
        passRows.resize(keys.size() * rowWidth);
        // The pass's keys are split among threads_ threads (the run's jobs,
        // idle by now) by their share of the values; each gathers its own
        // keys' values and computes their rows, handed on in order below.
        const std::size_t parts = std::min<std::size_t>(threads_, keys.size());
        std::vector<std::size_t> bounds(parts + 1, keys.size());
        bounds[0] = 0;
        for (std::size_t part = 1; part < parts; ++part)
            bounds[part] = static_cast<std::size_t>(
                std::lower_bound(keys.begin() + static_cast<std::ptrdiff_t>(bounds[part - 1]), keys.end(),
                                 cells * part / parts,
                                 [](const TPassKey& key, std::size_t cell) { return key.FirstCell < cell; }) -
                keys.begin());
        auto compute = [&](std::size_t part) {
            const std::span<TPassKey> mine(keys.data() + bounds[part], bounds[part + 1] - bounds[part]);
            if (mine.empty())
                return;
            Gather(mine, gathered.data());
            for (std::size_t k = bounds[part]; k < bounds[part + 1]; ++k)
                ComputeRow(gathered.data() + keys[k].FirstCell, keys[k].Row->second, keys[k].Key.second,
                           passRows.data() + k * rowWidth);
        };
        std::vector<std::thread> helpers;
        std::vector<std::exception_ptr> failures(parts);
        std::size_t part = 1;
        // A thread the system refuses leaves its part to this one.
        try {
            for (; part < parts; ++part)
                helpers.emplace_back([&, part] {
                    try {
                        compute(part);
                    } catch (...) {
                        failures[part] = std::current_exception();
                    }
                });
        } catch (const std::system_error&) {
        }
        try {
            compute(0);
            for (std::size_t rest = part; rest < parts; ++rest)
                compute(rest);
        } catch (...) {
            failures[0] = std::current_exception();
        }
        for (std::thread& helper : helpers)
            helper.join();
        for (const std::exception_ptr& failure : failures)
            if (failure)
                std::rethrow_exception(failure);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            std::copy_n(passRows.data() + k * rowWidth, rowWidth, row.begin());
            emit(groups_[keys[k].Key.first], row);
        }
        passBegin = passEnd;
    }
}

} // namespace quorvel
