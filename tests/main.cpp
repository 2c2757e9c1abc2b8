#include "harness.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

int main(int argc, char **argv)
{
    // Orphans of a program under test (a child it forked) come back to this
    // process, so that a test can reap them and never leaves one running.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    harness::handler_violation = [](const std::string &found) {
        ADD_FAILURE() << "a handler called an unsafe function:\n" << found;
    };
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
