// The symbol reader on one program built four ways: its handlers' names
// read from the file itself, and the file's load moved as the kernel moved it.
#include "runner.h"
#include "symbols.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using timeline::Image;

std::string fixture(const std::string &name) { return std::string(FIXTURES_DIR) + "/fx_named_" + name; }

std::vector<unsigned long> addresses_of(const Image &image, const std::string &name)
{
    std::vector<unsigned long> at;
    for (const auto &[address, function] : image.functions)
        if (function == name)
            at.push_back(address);
    return at;
}

struct Built {
    const char *how;
    const char *handler;   // its name in the file, or empty where none is kept
    bool moved;            // loaded at an address of the kernel's choosing
};
void PrintTo(const Built &b, std::ostream *os) { *os << b.how; }

class Symbols : public testing::TestWithParam<Built> {};

TEST_P(Symbols, NamesTheHandlersFromTheFileItself)
{
    const Built &b = GetParam();
    const auto image = timeline::read_image(fixture(b.how));
    ASSERT_TRUE(image) << "not read as ELF";
    EXPECT_NE(image->entry, 0UL);
    if (*b.handler == '\0') {
        EXPECT_TRUE(addresses_of(*image, "caught").empty());
        EXPECT_TRUE(addresses_of(*image, "main").empty());
        return;
    }
    EXPECT_EQ(addresses_of(*image, b.handler).size(), std::string(b.how) == "cpp" ? 2U : 1U) << "its overloads too";
    EXPECT_EQ(addresses_of(*image, "main").size(), 1U);
    for (const auto &[address, name] : image->functions)
        EXPECT_EQ(name.find('('), std::string::npos) << name;
    // A running copy: moved by a page multiple for a PIE, not at all at a fixed address.
    runner::Options o;
    o.standard_preload = false;
    runner::Program p({fixture(b.how)}, o);
    auto bias = timeline::load_bias(p.pid(), *image);
    for (const double until = runner::now() + 5; !bias && !p.ended() && runner::now() < until; usleep(1000))
        bias = timeline::load_bias(p.pid(), *image);   // the kernel may still be loading it
    ASSERT_TRUE(bias) << "its entry was never read";
    EXPECT_EQ(*bias % 4096, 0UL);
    EXPECT_EQ(*bias != 0, b.moved);
}

INSTANTIATE_TEST_SUITE_P(Built, Symbols,
                         testing::Values(Built{"pie", "caught", true}, Built{"fixed", "caught", false},
                                         Built{"stripped", "", true}, Built{"cpp", "lesson::caught", true}),
                         [](const auto &info) { return std::string(info.param.how); });

TEST(Symbols, WhatIsNoElfFileGivesNoImage)
{
    EXPECT_FALSE(timeline::read_image("/nonexistent"));
    EXPECT_FALSE(timeline::read_image("/etc/passwd"));
    EXPECT_FALSE(timeline::read_image("/"));
    EXPECT_FALSE(timeline::load_bias(999999999, Image{}));
}

}  // namespace
