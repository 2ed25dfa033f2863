#pragma once

#include <string>
#include <vector>

namespace quorvel {

// The models of a folder: every regular file under it whose name ends in
// ".mp" or ".mp.gz", in sub-folders too, following symbolic links but
// entering each folder once, so that a link loop ends.
class TModelFolder {
public:
    // Whether `path` names a folder (a link to one too); "-" never does.
    static bool IsFolder(const std::string& path);

    // The paths of the models under `folder`, each `folder` + "/" + the path
    // below it, in byte order. Throws std::runtime_error with a one-line
    // reason for a folder or sub-folder that cannot be read.
    static std::vector<std::string> List(const std::string& folder);
};

} // namespace quorvel
