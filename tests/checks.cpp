// The checks that tests share.
#include "checks.h"

#include <gtest/gtest.h>

namespace checks {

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
    while (header.size() < from_main.size())
        header.insert(header.end(), cycle.begin(), cycle.end());
    header.resize(from_main.size());
    EXPECT_EQ(from_main, header);
}

}  // namespace checks
