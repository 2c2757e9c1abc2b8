// Run by ctest after the suite (CTestCustom.cmake): lists each skipped test
// with the reason it gave, which ctest itself shows only in its log. Reads
// the log ctest is writing; a test skips as GoogleTest prints it:
//   FILE:LINE: Skipped
//   REASON...
//   [  SKIPPED ] NAME
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

namespace {

struct Skip {
    std::string test, reason;
};

// The reason in a skipped test's output: what follows ": Skipped".
std::string reason_in(const std::vector<std::string> &output)
{
    std::string reason;
    bool in = false;
    for (const auto &l : output) {
        if (l.rfind("[  SKIPPED ]", 0) == 0)
            break;
        if (in && !l.empty())
            reason += (reason.empty() ? "" : " ") + l;
        const std::string mark = ": Skipped";
        in = in || (l.size() >= mark.size() && l.compare(l.size() - mark.size(), mark.size(), mark) == 0);
    }
    return reason.empty() ? "(no reason given)" : reason;
}

std::vector<Skip> skips(std::istream &log)
{
    const std::regex test_line(R"(^[0-9]+/[0-9]+ Test: (.*)$)");
    std::vector<Skip> found;
    std::string test;
    std::vector<std::string> output;
    bool in_output = false;
    for (std::string l; std::getline(log, l);) {
        std::smatch m;
        if (std::regex_match(l, m, test_line)) {
            test = m[1];
            output.clear();
        } else if (l == "Output:") {
            in_output = true;
            std::getline(log, l);   // its rule
        } else if (l == "<end of output>") {
            in_output = false;
        } else if (in_output) {
            output.push_back(l);
        } else if (l.rfind("Skip regular expression found in output", 0) == 0) {
            found.push_back({test, reason_in(output)});
        }
    }
    return found;
}

}  // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        std::ifstream log(argv[i]);
        if (!log)
            continue;   // the log has its final name once ctest is done
        const auto found = skips(log);
        if (!found.empty())
            std::cout << "\nSkipped, and why:\n";
        for (const auto &s : found)
            std::cout << "  " << s.test << ": " << s.reason << "\n";
        return 0;
    }
    return 0;
}
