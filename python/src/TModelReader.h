#pragma once

#include "TInterruptPoll.h"
#include "model/TPatches.h"
#include "model/TYear.h"
#include "mp/TMPParser.h"

#include <memory>
#include <string>

namespace quorvel::python {

// Reads a model for the bindings as quorvel-metrics reads its files (plain
// or gzip text). Call with the GIL released: `poll` runs between population
// blocks, so Ctrl-C stops the read (pybind11::error_already_set); a file
// that cannot be read throws TLoadError. With `takeBlock`, the populations go
// to it instead of the patches (TMPParser::THooks::TakeBlock).
class TModelReader {
public:
    using TTakeBlock = decltype(TMPParser::THooks::TakeBlock);
    using TTakeStatistics = decltype(TMPParser::THooks::TakeStatistics);

    static std::unique_ptr<TPatches> Load(const std::string& path, TYear startYear, TInterruptPoll& poll,
                                          TTakeBlock takeBlock = {}, TTakeStatistics takeStatistics = {});
};

} // namespace quorvel::python
