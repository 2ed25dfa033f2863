/*
 * Reads input files into patches prepared for TRangeMetrics and turns their failures into one-line
 * messages. Load applies the reader settings from ReadingHooks and the file's start year, then
 * TRangeMetrics::Prepare. LoadFile adds the per-file failure check and start year. LoadBaseline
 * loads options.Compare, can also compute its own metrics, and wraps every failure except
 * std::bad_alloc as "baseline FILE: reason", with the reason text built by Reason.
 */
#include "metrics/TFileAnalysis.h"

#include "mp/TModelLoader.h"
#include "mp/TMessageText.h"

#include <new>
#include <stdexcept>

namespace quorvel {

TMPParser::THooks TFileAnalysis::ReadingHooks(const TMPParser::THooks& hooks, const TMetricsOptions& options)
{
    // Works on a copy, so the caller's hooks stay as they were; only the value word and the
    // resolution flag are overridden.
    TMPParser::THooks reading = hooks;
    reading.ValueWord = TMetricsOptions::ValueWord(options.Value);
    reading.OwnResolution = options.Resolution.has_value();
    return reading;
}

std::unique_ptr<TBaseline> TFileAnalysis::LoadBaseline(const TMetricsOptions& options,
                                                       const TMPParser::THooks& hooks,
                                                       std::optional<TModelMetrics>* ownMetrics)
{
    try {
        const auto patches = Load(options.Compare, options.StartYear, options, hooks);
        if (ownMetrics != nullptr) {
            // A std::runtime_error from the metrics only empties `ownMetrics` and the baseline is
            // still built; any other exception goes on to the outer handlers.
            try {
                *ownMetrics = TRangeMetrics::Compute(*patches, options, nullptr, hooks.Checkpoint);
            } catch (const std::runtime_error&) {
                ownMetrics->reset();
            }
        }
        return std::make_unique<TBaseline>(TRangeMetrics::MakeBaseline(*patches));
    } catch (const std::bad_alloc&) {
        // Must come before the std::exception handler, which would otherwise wrap an out-of-memory
        // failure into a baseline message.
        throw;
    } catch (const std::exception& error) {
        throw std::runtime_error("baseline " + TMessageText::Escape(options.Compare) + ": " + Reason(error));
    }
}

std::unique_ptr<TPatches> TFileAnalysis::Load(const std::string& file, TYear startYear,
                                               const TMetricsOptions& options, const TMPParser::THooks& hooks)
{
    return TRangeMetrics::Prepare(TModelLoader::Load(file, startYear, ReadingHooks(hooks, options)), options);
}

std::unique_ptr<TPatches> TFileAnalysis::LoadFile(std::size_t index, const TMetricsOptions& options,
                                                   const TMPParser::THooks& hooks)
{
    // An empty FileFailures means no file failed before reading; otherwise it has one entry per
    // file, empty for a file that did not fail.
    if (!options.FileFailures.empty() && !options.FileFailures[index].empty())
        throw std::runtime_error(options.FileFailures[index]);
    return Load(options.Files[index], options.StartYearOf(index), options, hooks);
}

std::string TFileAnalysis::Reason(const std::exception& error)
{
    // std::bad_alloc gets fixed text instead of its implementation-defined what().
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
        return "out of memory";
    // A message that spans lines would split the one line a file gets.
    std::string text = error.what();
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

} // namespace quorvel
