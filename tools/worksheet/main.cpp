// worksheet-numbers FILE...: writes each number that FILE reads from a
// transcript (a link to timelines/NAME.txt, numbers.h) anew from it. Run by
// the pictures target once the transcripts are redrawn, so that a redraw
// never leaves a number behind.
#include "numbers.h"

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::cerr << "usage: worksheet-numbers FILE...\n";
        return 2;
    }
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string path = argv[i];
            std::ifstream in(path);
            if (!in)
                throw std::runtime_error("cannot read " + path);
            std::stringstream text;
            text << in.rdbuf();
            const size_t slash = path.rfind('/');
            size_t rewritten = 0;
            const std::string out =
                worksheet::rewrite(text.str(), slash == std::string::npos ? "." : path.substr(0, slash), rewritten);
            if (rewritten > 0 && !(std::ofstream(path) << out))
                throw std::runtime_error("cannot write " + path);
            std::cout << "worksheet-numbers: " << path << ": " << rewritten << " numbers written anew\n";
        }
    } catch (const std::exception &e) {
        std::cerr << "worksheet-numbers: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
