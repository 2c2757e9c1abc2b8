// Gradescope's results.json as its documentation gives it: the keys it
// knows at the top and in a test, with their types; for sinais-check, one
// test a check of every program asked about, named PROGRAM/ID, in order.
#pragma once

#include "report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

// Builds two flat lists of names, one from the checks asked for and one from the report, and
// compares them whole, so that a test missing, repeated or out of place fails. A failed ASSERT
// leaves only this function; the caller goes on.
inline void expect_gradescope_results(const nlohmann::json &j, const std::vector<check::Program> &asked)
{
    static const std::set<std::string> kTop = {"score", "execution_time", "output", "output_format", "visibility",
                                               "stdout_visibility", "extra_data", "tests", "leaderboard"};
    static const std::set<std::string> kTest = {"score", "max_score", "status", "name", "name_format", "number",
                                                "output", "output_format", "tags", "visibility", "extra_data"};
    ASSERT_TRUE(j.is_object()) << j;
    for (const auto &item : j.items())
        EXPECT_TRUE(kTop.count(item.key())) << "not a key of results.json: " << item.key();
    ASSERT_TRUE(j.contains("tests") && j.at("tests").is_array()) << j;
    // at() throws on a missing key, so "output" has to be there, while most other top keys are
    // merely allowed.
    EXPECT_TRUE(j.at("output").is_string());
    std::vector<std::string> names, wanted;
    for (check::Program p : asked)
        for (check::Check c : check::checks_of(p))
            wanted.push_back(std::string(check::name(p)) + "/" + check::id(c));
    for (const nlohmann::json &t : j.at("tests")) {
        for (const auto &item : t.items())
            EXPECT_TRUE(kTest.count(item.key())) << "not a key of a test: " << item.key();
        ASSERT_TRUE(t.at("name").is_string() && t.at("output").is_string() && t.at("status").is_string()) << t;
        // Whole and fractional numbers both pass, and the comparisons below treat 1 and 1.0 as
        // equal.
        ASSERT_TRUE(t.at("score").is_number() && t.at("max_score").is_number()) << t;
        EXPECT_TRUE(t.at("status") == "passed" || t.at("status") == "failed") << t;
        // Status and score must agree both ways: 1 of 1 marked "failed" is an error, and so is 0
        // of 1 marked "passed".
        EXPECT_EQ(t.at("score") == t.at("max_score"), t.at("status") == "passed") << t;
        EXPECT_EQ(t.at("max_score"), 1);
        names.push_back(t.at("name"));
    }
    EXPECT_EQ(names, wanted) << "one test a check, named PROGRAM/ID, in the checks' order";
}
