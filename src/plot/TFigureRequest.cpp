/*
 * Serialises a figure's content and page into one byte string and reads it back. TWriter appends
 * each value as its in-memory bytes, with texts and vectors written as a 64-bit count followed by
 * their contents. TReader consumes the same fields from a shrinking view and throws on any
 * shortfall. Encode and Decode must list the fields in the same order: page, shift note, panel
 * names, baseline group, axis, edge names, the models, then an optional baseline, all between a
 * start tag and an end tag. Reordering one side alone makes requests decode wrongly or be refused.
 */
#include "plot/TFigureRequest.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

// Changed whenever the layout below changes.
constexpr std::string_view kStartTag = "quorvel-plot request 2\n";
constexpr std::string_view kEndTag = "end\n";

// Bytes TWriter::Series appends for one series, field by field in the same order, so Encode can
// reserve its output once instead of growing it; each vector costs its 8-byte count plus its
// elements, and the lone byte is the ResolutionAssumed flag.
std::size_t SeriesSize(const TPlotSeries& series)
{
    auto vector = [](const auto& values) { return sizeof(std::uint64_t) + values.size() * sizeof values[0]; };
    return sizeof(std::uint64_t) + series.Name.size() + vector(series.Years) + vector(series.CentroidX) +
           vector(series.CentroidY) + vector(series.ShiftDistanceKm) + vector(series.AreaKm2) + 2 * sizeof(double) +
           1 + vector(series.AlongKm) + sizeof(std::uint64_t) + series.Group.size() + sizeof(std::uint64_t) +
           series.EdgesGrid.size() * sizeof(std::uint64_t) +
           [&] {
               std::size_t edges = 0;
               for (const std::vector<double>& edge : series.EdgesGrid)
                   edges += edge.size() * sizeof(double);
               return edges;
           }();
}

class TWriter {
public:
    explicit TWriter(std::string& bytes) : bytes_(bytes) {}

    template <typename T>
    void Value(T value)
    {
        // Copying raw bytes only makes sense for trivially copyable types, so any other type is
        // rejected at compile time.
        static_assert(std::is_trivially_copyable_v<T>);
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void Text(std::string_view text)
    {
        Value<std::uint64_t>(text.size());
        bytes_.append(text);
    }
    template <typename T>
    void Values(const std::vector<T>& values)
    {
        Value<std::uint64_t>(values.size());
        // An empty vector's data() may be null, so nothing is appended for it beyond the zero
        // count.
        if (!values.empty())
            bytes_.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    }
    void Series(const TPlotSeries& series)
    {
        Text(series.Name);
        Values(series.Years);
        Values(series.CentroidX);
        Values(series.CentroidY);
        Values(series.ShiftDistanceKm);
        Values(series.AreaKm2);
        Value(series.Resolution);
        // The flag travels as one byte and is read back as true for any nonzero value.
        Value<std::uint8_t>(series.ResolutionAssumed ? 1 : 0);
        Value(series.ReferenceYear);
        Values(series.AlongKm);
        Value<std::uint64_t>(series.EdgesGrid.size());
        for (const std::vector<double>& edge : series.EdgesGrid)
            Values(edge);
        Text(series.Group);
    }
    void Texts(const std::vector<std::string>& texts)
    {
        Value<std::uint64_t>(texts.size());
        for (const std::string& text : texts)
            Text(text);
    }

private:
    std::string& bytes_;
};

class TReader {
public:
    explicit TReader(std::string_view bytes) : bytes_(bytes) {}

    [[noreturn]] static void Damaged()
    {
        throw std::runtime_error("the figure's data is cut short or damaged");
    }
    void Tag(std::string_view tag)
    {
        // substr clamps to what is left, so input shorter than the tag also fails the comparison
        // instead of reading past the end.
        if (bytes_.substr(0, tag.size()) != tag)
            Damaged();
        bytes_.remove_prefix(tag.size());
    }
    template <typename T>
    T Value()
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (bytes_.size() < sizeof(T))
            Damaged();
        T value;
        // memcpy rather than a pointer cast, because the bytes follow variable-length fields and
        // need not be aligned for T.
        std::memcpy(&value, bytes_.data(), sizeof value);
        bytes_.remove_prefix(sizeof value);
        return value;
    }
    // A count of items of `size` bytes each, checked against what is left
    // before anything is allocated for them.
    std::size_t Count(std::size_t size)
    {
        const auto count = Value<std::uint64_t>();
        // Dividing instead of multiplying keeps the check itself from overflowing: with 100 bytes
        // left and 8-byte items, 100 / 8 = 12, so a count of 12 passes and 13 throws.
        if (count > bytes_.size() / size)
            Damaged();
        return static_cast<std::size_t>(count);
    }
    std::string Text()
    {
        // A text costs one byte per character, so its length cannot exceed what is left.
        const std::size_t size = Count(1);
        std::string text(bytes_.substr(0, size));
        bytes_.remove_prefix(size);
        return text;
    }
    template <typename T>
    std::vector<T> Values()
    {
        const std::size_t count = Count(sizeof(T));
        std::vector<T> values(count);
        // An empty vector may have no storage at all to copy to.
        if (count > 0)
            std::memcpy(values.data(), bytes_.data(), count * sizeof(T));
        // Count has already bounded count * sizeof(T) by the bytes left, so this product cannot
        // overflow and the prefix exists.
        bytes_.remove_prefix(count * sizeof(T));
        return values;
    }
    TPlotSeries Series()
    {
        TPlotSeries series;
        series.Name = Text();
        series.Years = Values<TYear>();
        series.CentroidX = Values<double>();
        series.CentroidY = Values<double>();
        series.ShiftDistanceKm = Values<double>();
        series.AreaKm2 = Values<double>();
        series.Resolution = Value<double>();
        series.ResolutionAssumed = Value<std::uint8_t>() != 0;
        series.ReferenceYear = Value<double>();
        series.AlongKm = Values<double>();
        // Each edge costs at least its 8-byte count, which bounds how many edge vectors are
        // allocated before any of them is read.
        series.EdgesGrid.resize(Count(sizeof(std::uint64_t)));
        for (std::vector<double>& edge : series.EdgesGrid)
            edge = Values<double>();
        series.Group = Text();
        return series;
    }
    std::vector<std::string> Texts()
    {
        // Each text costs at least its 8-byte length, so the number of strings allocated here is
        // bounded the same way.
        std::vector<std::string> texts(Count(sizeof(std::uint64_t)));
        for (std::string& text : texts)
            text = Text();
        return texts;
    }
    bool AtEnd() const { return bytes_.empty(); }

private:
    std::string_view bytes_;
};

} // namespace

std::string TFigureRequest::Encode(TFigureContent content, const TPageSetup& page)
{
    // The fixed part: three page doubles, the format byte, the shift note's length and text, the
    // model count and the baseline flag.
    std::size_t size = kStartTag.size() + 3 * sizeof(double) + 1 + sizeof(std::uint64_t) + content.ShiftNote.size() +
                       2 * sizeof(std::uint64_t) + kEndTag.size();
    for (const TPlotSeries& series : content.Models)
        size += SeriesSize(series);
    if (content.Baseline)
        size += SeriesSize(*content.Baseline);
    std::string bytes;
    bytes.reserve(size);
    TWriter writer(bytes);
    bytes.append(kStartTag);
    writer.Value(page.WidthMm);
    writer.Value(page.HeightMm);
    writer.Value(page.Dpi);
    writer.Value(static_cast<std::uint8_t>(page.Format));
    writer.Text(content.ShiftNote);
    writer.Texts(content.Panels);
    writer.Text(content.BaselineGroup);
    writer.Text(content.Axis);
    writer.Texts(content.EdgeNames);
    writer.Value<std::uint64_t>(content.Models.size());
    for (TPlotSeries& series : content.Models) {
        writer.Series(series);
        // Clearing each series right after it is written frees its vectors while the remaining
        // series are still being encoded.
        series = TPlotSeries();
    }
    // The baseline is written as a count of 0 or 1, followed by the series only when the count is
    // 1.
    writer.Value<std::uint64_t>(content.Baseline ? 1 : 0);
    if (content.Baseline)
        writer.Series(*content.Baseline);
    bytes.append(kEndTag);
    return bytes;
}

TFigureRequest TFigureRequest::Decode(std::string_view bytes)
{
    TReader reader(bytes);
    TFigureRequest request;
    reader.Tag(kStartTag);
    request.Page.WidthMm = reader.Value<double>();
    request.Page.HeightMm = reader.Value<double>();
    request.Page.Dpi = reader.Value<double>();
    const auto format = reader.Value<std::uint8_t>();
    // A format byte above Png's value is refused before the cast, so Page.Format only takes values
    // up to Png.
    if (format > static_cast<std::uint8_t>(TPlotCanvas::TFormat::Png))
        TReader::Damaged();
    request.Page.Format = static_cast<TPlotCanvas::TFormat>(format);
    request.Content.ShiftNote = reader.Text();
    request.Content.Panels = reader.Texts();
    request.Content.BaselineGroup = reader.Text();
    request.Content.Axis = reader.Text();
    request.Content.EdgeNames = reader.Texts();
    // A series takes more than 64 bytes, so the count is checked by Count.
    const std::size_t models = reader.Count(64);
    request.Content.Models.reserve(models);
    for (std::size_t i = 0; i < models; ++i)
        request.Content.Models.push_back(reader.Series());
    // The baseline flag is read through Count as well, so any nonzero value means a baseline,
    // while a value too large for the bytes left is refused as damaged.
    if (reader.Count(64) > 0)
        request.Content.Baseline = reader.Series();
    // The end tag must be present and nothing may follow it, so both truncated and trailing bytes
    // are refused.
    reader.Tag(kEndTag);
    if (!reader.AtEnd())
        TReader::Damaged();
    return request;
}

} // namespace quorvel
