// A folder of a test's own under $TMPDIR, removed with whatever is in it
// when the test is done, and also when Ctrl-C, SIGTERM or SIGHUP ends the
// test before its destructors can run.
#pragma once

#include <filesystem>
#include <string>

class TempDir {
public:
    explicit TempDir(const std::string &prefix = "sinais-test");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
    int slot_ = -1;
};
