/*
 * Wraps TModelLoader::Load for the bindings: the poll and the caller's hooks go into the parser's
 * hooks, and the loader's failures are sorted so that only its message errors become TLoadError.
 */
#include "TModelReader.h"

#include "TLoadError.h"
#include "mp/TModelLoader.h"

#include <pybind11/pybind11.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace quorvel::python {

std::unique_ptr<TPatches> TModelReader::Load(const std::string& path, TYear startYear, TInterruptPoll& poll,
                                             TTakeBlock takeBlock, TTakeStatistics takeStatistics)
{
    TMPParser::THooks hooks;
    // std::ref makes the parser call this poll, not a copy, so its last check time carries across
    // calls.
    hooks.Checkpoint = std::ref(poll);
    hooks.TakeBlock = std::move(takeBlock);
    hooks.TakeStatistics = std::move(takeStatistics);
    try {
        return TModelLoader::Load(path, startYear, hooks);
    } catch (const pybind11::error_already_set&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        throw TLoadError::Classify(path, error.what());
    }
}

} // namespace quorvel::python
