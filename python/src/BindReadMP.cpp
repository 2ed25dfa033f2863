// read_mp: a model as arrays.

#include "Bindings.h"
#include "TInterruptPoll.h"
#include "TModelReader.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace py = pybind11;

namespace quorvel::python {

namespace {

// The populations array, patches (in name order) by years, filled block by
// block as the reader hands the blocks over, so the values are held once:
// the patches never store them.
class TPopulationMatrix {
public:
    // The reader's TakeBlock; allocates the array at the first block, when
    // the patch list is complete and every block has the same years.
    void Take(const TPatches& patches, const TPatch& patch, TYear first, std::span<const double> values)
    {
        if (data_ == nullptr) {
            firstYear_ = first;
            years_ = values.size();
            std::size_t row = 0;
            for (const auto& entry : patches.GetPatchMap())
                rows_.emplace(entry.second.get(), row++);
            filled_.assign(row, false);
            py::gil_scoped_acquire gil;
            array_ = py::array_t<double>(std::vector<py::ssize_t>{static_cast<py::ssize_t>(row), static_cast<py::ssize_t>(years_)});
            data_ = array_.mutable_data();
        }
        if (first != firstYear_ || values.size() != years_)
            throw std::logic_error("read_mp: blocks of different years");
        const std::size_t row = rows_.at(&patch);
        std::copy(values.begin(), values.end(), data_ + row * years_);
        filled_[row] = true;
    }

    // The reader's TakeStatistics: the second to fourth number of the value
    // lines. Their arrays are allocated, NaN, at the first block whose lines
    // hold one, so that a file of one number a line costs nothing more.
    void TakeStatistics(const TPatch& patch, std::span<const double> sd, std::span<const double> min,
                        std::span<const double> max)
    {
        const std::span<const double> words[3] = {sd, min, max};
        if (statistics_[0] == nullptr) {
            const bool any = std::any_of(std::begin(words), std::end(words), [](std::span<const double> values) {
                return std::any_of(values.begin(), values.end(), [](double value) { return !std::isnan(value); });
            });
            if (!any)
                return;
            py::gil_scoped_acquire gil;
            for (int i = 0; i < 3; ++i) {
                statisticArrays_[i] = py::array_t<double>(
                    std::vector<py::ssize_t>{static_cast<py::ssize_t>(rows_.size()), static_cast<py::ssize_t>(years_)});
                statistics_[i] = statisticArrays_[i].mutable_data();
                std::fill_n(statistics_[i], rows_.size() * years_, std::numeric_limits<double>::quiet_NaN());
            }
        }
        const std::size_t row = rows_.at(&patch);
        for (int i = 0; i < 3; ++i)
            std::copy(words[i].begin(), words[i].end(), statistics_[i] + row * years_);
    }

    // With the GIL held: the sd, min and max arrays, or None each.
    py::object ReleaseStatistic(int i)
    {
        if (statistics_[i] == nullptr)
            return py::none();
        return std::move(statisticArrays_[i]);
    }

    // After the read: NaN in the rows of patches that no block named. Call
    // with the GIL released.
    void FillMissing()
    {
        for (std::size_t row = 0; row < filled_.size(); ++row)
            if (!filled_[row])
                std::fill_n(data_ + row * years_, years_, std::numeric_limits<double>::quiet_NaN());
    }

    bool HasBlocks() const { return data_ != nullptr; }
    TYear FirstYear() const { return firstYear_; }
    std::size_t Years() const { return years_; }
    // With the GIL held.
    py::array_t<double> Release() { return std::move(array_); }

private:
    py::array_t<double> array_;
    double* data_ = nullptr;
    TYear firstYear_ = 0;
    std::size_t years_ = 0;
    std::unordered_map<const TPatch*, std::size_t> rows_;
    std::vector<bool> filled_;
    py::array_t<double> statisticArrays_[3];
    double* statistics_[3] = {nullptr, nullptr, nullptr};
};

// (names, x, y, years, populations, resolution, sd, min, max); patches in
// name order; sd, min and max None without them.
py::tuple ReadMP(const py::bytes& pathBytes, TYear startYear, bool statistics)
{
    const std::string path = pathBytes;
    TPopulationMatrix matrix;
    std::unique_ptr<TPatches> patches;
    {
        TInterruptPoll poll;
        py::gil_scoped_release release;
        TModelReader::TTakeStatistics takeStatistics;
        if (statistics)
            takeStatistics = [&](const TPatches&, const TPatch& patch, std::span<const double> sd,
                                 std::span<const double> min,
                                 std::span<const double> max) { matrix.TakeStatistics(patch, sd, min, max); };
        patches = TModelReader::Load(path, startYear, poll, [&](const TPatches& all, const TPatch& patch, TYear first,
                                                                std::span<const double> values) {
            matrix.Take(all, patch, first, values);
        }, std::move(takeStatistics));
        if (matrix.HasBlocks())
            matrix.FillMissing();
    }

    const auto count = static_cast<py::ssize_t>(patches->GetNumPatches());
    // A file without population section: its patches hold no year.
    py::array_t<double> populations =
        matrix.HasBlocks() ? matrix.Release() : py::array_t<double>(std::vector<py::ssize_t>{count, 0});
    py::array_t<std::int32_t> years(static_cast<py::ssize_t>(matrix.Years()));
    for (std::size_t i = 0; i < matrix.Years(); ++i)
        years.mutable_data()[i] = static_cast<std::int32_t>(matrix.FirstYear() + static_cast<std::int64_t>(i));
    py::list names(static_cast<std::size_t>(count));
    py::array_t<double> x(count);
    py::array_t<double> y(count);
    std::size_t i = 0;
    for (const auto& [name, patch] : patches->GetPatchMap()) {
        names[i] = DecodeText(name);
        x.mutable_data()[i] = patch->GetX();
        y.mutable_data()[i] = patch->GetY();
        ++i;
    }
    return py::make_tuple(names, x, y, years, populations, patches->GetResolution(), matrix.ReleaseStatistic(0),
                          matrix.ReleaseStatistic(1), matrix.ReleaseStatistic(2));
}

} // namespace

void BindReadMP(py::module_& module)
{
    module.def("read_mp", &ReadMP, py::arg("path"), py::arg("start_year"), py::arg("statistics"),
               "(names, x, y, years, populations, resolution, sd, min, max) of the MP file at path (bytes).");
}

} // namespace quorvel::python
