/*
 * Lays out a figure's legend in a given width. It returns each key's rectangle, each label's and
 * note's placed text, and the total height, all relative to the legend's top left corner. Every
 * entry is measured once as key, gap and label width. For each group it then picks the largest
 * column count whose total width fits, filling entries row by row. Groups sit side by side when
 * all of them fit in one row, otherwise each starts below the previous one; the notes follow
 * underneath, wrapped to the width.
 */
#include "plot/TLegendLayout.h"

#include "plot/TPlotStyle.h"

#include <algorithm>
#include <string>

namespace quorvel {

namespace {

constexpr double kKeyGap = 3.0;    // a key to its label
constexpr double kEntryGap = 10.0; // between legend columns
constexpr double kLegendRowGap = 1.5;
constexpr double kNoteGap = 2.5;

const TTextSetting kLegendText{{TPlotStyle::kLegendFont, false}};

} // namespace

TLegendLayout::TResult TLegendLayout::Compute(const TLegendSpec& legend, double width, const TPlotText& text)
{
    TResult block;
    // Measuring "Ag" gives a height that covers both ascenders and descenders; that height is used
    // for every key and every row.
    const double lineHeight = text.Measure("Ag", kLegendText).Height;
    std::vector<std::vector<double>> entries; // key and label, per group
    for (const std::vector<std::string>& group : legend.Groups) {
        entries.emplace_back();
        for (const std::string& label : group)
            entries.back().push_back(kKeyWidth + kKeyGap + text.Measure(label, kLegendText).Width);
    }
    // Entry i goes into column i % columns, so entries fill each row left to right; each column is
    // as wide as its widest entry.
    auto columnWidths = [](const std::vector<double>& group, std::size_t columns) {
        std::vector<double> widths(columns, 0.0);
        for (std::size_t i = 0; i < group.size(); ++i)
            widths[i % columns] = std::max(widths[i % columns], group[i]);
        return widths;
    };
    auto total = [](const std::vector<double>& widths) {
        double sum = 0.0;
        for (const double w : widths)
            sum += w + kEntryGap;
        return sum - kEntryGap;
    };
    double oneRow = 0.0;
    for (const std::vector<double>& group : entries)
        oneRow += group.empty() ? 0.0 : total(group) + kEntryGap;
    // Each group added a trailing gap, so the last one is taken back before comparing with the
    // width.
    const bool together = oneRow - kEntryGap <= width;

    double x0 = 0.0, y0 = 0.0;
    for (std::size_t g = 0; g < legend.Groups.size(); ++g) {
        const std::vector<double>& group = entries[g];
        if (group.empty())
            continue;
        std::size_t columns = group.size();
        // Columns drop from one per entry until the row fits. For example, entries 40, 50 and 30
        // wide in width 100 total 140 with three columns, then 40 + 10 + 50 = 100 with two, which
        // fits.
        while (columns > 1 && total(columnWidths(group, columns)) > width)
            --columns;
        std::vector<double> widths = columnWidths(group, columns);
        // An entry wider than the page: its label is shortened in the middle.
        widths[0] = std::min(widths[0], width);
        std::vector<double> lefts(columns, x0);
        for (std::size_t c = 1; c < columns; ++c)
            lefts[c] = lefts[c - 1] + widths[c - 1] + kEntryGap;
        for (std::size_t i = 0; i < group.size(); ++i) {
            const double x = lefts[i % columns];
            const double y = y0 + static_cast<double>(i / columns) * (lineHeight + kLegendRowGap);
            block.Keys.push_back({x, y, kKeyWidth, lineHeight});
            TTextSetting setting = kLegendText;
            // The small tolerance keeps an entry exactly as wide as its column from being
            // shortened through rounding.
            if (group[i] > widths[i % columns] + 1e-9)
                setting = {kLegendText.Style, std::max(widths[i % columns] - kKeyWidth - kKeyGap, 1.0), true};
            const std::string& label = legend.Groups[g][i];
            const TTextExtent size = text.Measure(label, setting);
            block.Texts.push_back({label, setting, {x + kKeyWidth + kKeyGap, y, size.Width, size.Height}});
            block.Height = std::max(block.Height, y + lineHeight);
        }
        // Side by side, the next group starts one gap to the right of this group's last column;
        // stacked, it starts one row gap below everything placed so far.
        if (together)
            x0 = lefts.back() + widths.back() + kEntryGap;
        else
            y0 = block.Height + kLegendRowGap;
    }
    for (const std::string& note : legend.Notes) {
        const TTextSetting setting{kLegendText.Style, std::max(width, 1.0)};
        const TTextExtent size = text.Measure(note, setting);
        // The first note sits at the top when no entries were placed; each later note keeps a gap
        // below whatever precedes it.
        const double y = block.Height > 0.0 ? block.Height + kNoteGap : 0.0;
        block.Texts.push_back({note, setting, {0.0, y, size.Width, size.Height}});
        block.Height = y + size.Height;
    }
    return block;
}

} // namespace quorvel
