/*
 * Lists model files under a folder by recursive descent with opendir, readdir and stat, following
 * symbolic links. Each folder entered is recorded by device and inode in a set shared by the whole
 * recursion, so a link loop, or a second link to the same folder, is entered only once. List trims
 * trailing slashes, seeds the set with the root itself, and sorts the collected paths.
 */
#include "study/TModelFolder.h"

#include "mp/TMessageText.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

namespace quorvel {

namespace {

bool EndsWith(const std::string& text, const char* suffix)
{
    const std::size_t length = std::strlen(suffix);
    // The name must be strictly longer than the suffix, so a file named just ".mp" is not a model.
    return text.size() > length && text.compare(text.size() - length, length, suffix) == 0;
}

struct TCloseFolder {
    // Used as the unique_ptr deleter, so the listing is closed on every exit, including when an
    // exception is thrown.
    void operator()(DIR* folder) const { ::closedir(folder); }
};

using TFolderIds = std::set<std::pair<dev_t, ino_t>>;

void Collect(const std::string& folder, TFolderIds& seen, std::vector<std::string>& models)
{
    const std::unique_ptr<DIR, TCloseFolder> listing(::opendir(folder.c_str()));
    if (!listing)
        throw std::runtime_error("cannot read the folder " + TMessageText::Quote(folder) + ": " +
                                 std::strerror(errno));
    // errno is reset before each readdir, because a null return means the end of the listing only
    // when errno is still zero.
    for (errno = 0; const dirent* entry = ::readdir(listing.get()); errno = 0) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0)
            continue; // a dangling link: no model
        if (S_ISDIR(status.st_mode)) {
            // insert reports false for a folder seen before, which stops the recursion there.
            if (seen.insert({status.st_dev, status.st_ino}).second)
                Collect(path, seen, models);
        } else if (S_ISREG(status.st_mode) && (EndsWith(name, ".mp") || EndsWith(name, ".mp.gz"))) {
            models.push_back(path);
        }
    }
    if (errno != 0)
        throw std::runtime_error("cannot read the folder " + TMessageText::Quote(folder) + ": " +
                                 std::strerror(errno));
}

} // namespace

bool TModelFolder::IsFolder(const std::string& path)
{
    struct stat status {};
    return path != "-" && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::vector<std::string> TModelFolder::List(const std::string& folder)
{
    std::string root = folder;
    // A lone "/" is kept as is. Any other trailing slashes are dropped so that joined paths do not
    // contain "//".
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    TFolderIds seen;
    struct stat status {};
    // Seeding the root stops a link back to it from listing it again. When stat fails, opendir in
    // Collect fails as well and throws.
    if (::stat(root.c_str(), &status) == 0)
        seen.insert({status.st_dev, status.st_ino});
    std::vector<std::string> models;
    Collect(root, seen, models);
    std::sort(models.begin(), models.end());
    return models;
}

} // namespace quorvel
