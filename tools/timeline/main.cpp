// timeline SCENARIO OUT.svg [OUT.txt]: runs the scenario's programs under
// strace, then draws what they printed and what the kernel held for them.
// Without OUT.txt the transcript goes to standard output.
#include "timeline.h"

#include <fstream>
#include <iostream>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::cerr << "usage: timeline SCENARIO OUT.svg [OUT.txt]\n";
        return 2;
    }
    try {
        using namespace timeline;
        const Scenario s = read_scenario(argv[1]);
        require_strace();
        const Story story = derive(s, run_scenario(s));
        const std::string svg = render_svg(lay_out(story), story.title);
        const std::string txt = write_transcript(story);
        if (std::string(argv[2]) == "-")
            std::cout << svg;
        else if (!(std::ofstream(argv[2]) << svg))
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
        if (argc > 3) {
            if (!(std::ofstream(argv[3]) << txt))
                throw std::runtime_error(std::string("cannot write ") + argv[3]);
        } else {
            std::cout << txt;
        }
    } catch (const std::exception &e) {
        std::cerr << "timeline: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
