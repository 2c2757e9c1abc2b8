#include "runner.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

int main(int argc, char **argv)
{
    // Orphans of a program under test (a child it forked) come back to this
    // process, so that a test can reap them and never leaves one running.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
#ifdef HANDLER_CHECK_PATH
    // Every program runs with its handlers checked: a handler that calls an
    // unsafe function fails whichever test made it run.
    runner::standard_preload = {{"handler_check", HANDLER_CHECK_PATH}};
#endif
    runner::unread_reports = [](const std::string &reports) {
        if (reports.find("called inside a signal handler") != std::string::npos)
            ADD_FAILURE() << "a handler called an unsafe function:\n" << reports;
    };
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
