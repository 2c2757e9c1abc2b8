// The checks that tests share.
#include "checks.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <fstream>

namespace checks {

// The counts are asserted first, so the loop can index got by want's positions without running
// past its end.
void expect_timeline(const std::vector<runner::Line> &got, const std::vector<Due> &want, double tolerance)
{
    std::string shown;
    for (const auto &l : got)
        shown += std::to_string(l.at).substr(0, 5) + "  " + l.text + "\n";
    ASSERT_EQ(got.size(), want.size()) << shown;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text) << "line " << i << "\n" << shown;
        EXPECT_NEAR(got[i].at, want[i].at, tolerance) << "line " << i << ": " << want[i].text << "\n" << shown;
    }
}

void expect_in_order(const std::vector<runner::Line> &lines, const std::set<std::string> &reports,
                     std::vector<std::string> header, const std::vector<std::string> &cycle)
{
    std::vector<std::string> from_main;
    for (const auto &l : lines)
        if (!reports.count(l.text))
            from_main.push_back(l.text);
    // Whole cycles are added until header is long enough, and the surplus is cut below: 2 header
    // lines and a cycle of 3, against 6 lines printed, go 2, 5, 8 and back to 6. The cycle must
    // not be empty when main printed more than the header, as only growth ends this loop.
    while (header.size() < from_main.size())
        header.insert(header.end(), cycle.begin(), cycle.end());
    header.resize(from_main.size());
    EXPECT_EQ(from_main, header);
}

pid_t child_of(pid_t parent)
{
    for (const double until = runner::now() + 10; runner::now() < until; usleep(10000)) {
        std::ifstream f("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
        if (pid_t child = 0; f >> child)
            return child;
    }
    return -1;
}

bool running_with(const std::string &marker)
{
    DIR *d = opendir("/proc");
    bool found = false;
    while (const dirent *e = d != nullptr && !found ? readdir(d) : nullptr) {
        std::ifstream cmd(std::string("/proc/") + e->d_name + "/cmdline"), stat(std::string("/proc/") + e->d_name + "/stat");
        std::string c, st;
        // Arguments in cmdline end in NUL, not in a blank, so a marker is found only when it lies
        // within one argument.
        std::getline(cmd, c, '\n');
        std::getline(stat, st);
        // The state letter stands two past the ')' that closes the name; the last ')' is sought
        // because a name may hold one itself.
        const size_t close = st.rfind(')');
        found = c.find(marker) != std::string::npos && close != std::string::npos && close + 2 < st.size() &&
                st[close + 2] != 'Z';
    }
    if (d != nullptr)
        closedir(d);
    return found;
}

std::string own_sleep(const std::string &seconds)
{
    return seconds + std::to_string(getpid()) + "s";
}

}  // namespace checks
