// A private folder in $TMPDIR (or /tmp), removed with all it holds. As root
// the sandbox runs as nobody, who must pass through it to reach what was
// built in it: it is made passable (0711), not readable, by others.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace check {

class TempDir {
public:
    explicit TempDir(const std::string &prefix = "sinais-check")
    {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp " + pattern + ": " + strerror(errno));
        path_ = pattern;
        chmod(path_.c_str(), 0711);
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

}  // namespace check
