#pragma once

#include "TInterruptPoll.h"
#include "model/TPatches.h"
#include "model/TYear.h"

#include <memory>
#include <string>

namespace quorvel::python {

// Reads a model for the bindings as quorvel-metrics reads its files (plain
// or gzip text). Call with the GIL released: `poll` runs between population
// blocks, so Ctrl-C stops the read (pybind11::error_already_set); a file
// that cannot be read throws TLoadError.
class TModelReader {
public:
    static std::unique_ptr<TPatches> Load(const std::string& path, TYear startYear, TInterruptPoll& poll);
};

} // namespace quorvel::python
