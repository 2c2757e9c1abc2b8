// The symbol reader on one program built four ways: its handlers' names
// read from the file itself, and the file's load moved as the kernel moved it.
// Then the same files spoilt, as a student's file may be: cut, its fields
// set to what no linker writes, its names unended or made to explode.
#include "runner.h"
#include "symbols.h"
#include "temp_dir.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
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
    EXPECT_FALSE(timeline::read_image("/dev/null"));
    EXPECT_FALSE(timeline::read_image("/dev/zero"));
    EXPECT_FALSE(timeline::load_bias(999999999, Image{}));
    // A FIFO no one writes to: read, it would be waited on for ever.
    const TempDir dir;
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
    auto reading = std::async(std::launch::async, [&] { return timeline::read_image(fifo); });
    if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "it waits for a writer";
        close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));   // lets it go
    }
    EXPECT_FALSE(reading.get());
}

// A copy of a built program, to spoil in place and read again.
class Spoilt {
public:
    explicit Spoilt(const std::string &how)
    {
        std::ifstream in(fixture(how), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        write(bytes);
        fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    }
    ~Spoilt() { close(fd_); }
    Spoilt(const Spoilt &) = delete;
    Spoilt &operator=(const Spoilt &) = delete;

    std::vector<char> bytes;   // as built
    void write(const std::vector<char> &b) const
    {
        std::ofstream(path_, std::ios::binary | std::ios::trunc).write(b.data(), static_cast<std::streamsize>(b.size()));
    }
    void put(size_t at, char c) const { ASSERT_EQ(pwrite(fd_, &c, 1, static_cast<off_t>(at)), 1); }
    void cut(size_t size) const { ASSERT_EQ(ftruncate(fd_, static_cast<off_t>(size)), 0); }
    std::optional<Image> read() const { return timeline::read_image(path_); }

private:
    TempDir dir_;
    std::string path_ = (dir_ / "spoilt").string();
    int fd_ = -1;
};

// Where the fields to spoil are in a 64-bit file as built.
struct Layout {
    explicit Layout(const std::vector<char> &b)
    {
        std::memcpy(&header, b.data(), sizeof header);
        std::vector<Elf64_Shdr> sections(header.e_shnum);
        std::memcpy(sections.data(), b.data() + header.e_shoff, sections.size() * sizeof sections[0]);
        for (size_t i = 0; i < sections.size(); ++i)
            if (sections[i].sh_type == SHT_SYMTAB)
                symtab = i;
        syms = sections[symtab];
        strs = sections[syms.sh_link];
        const std::string names(b.data() + strs.sh_offset, strs.sh_size);
        const size_t found = names.find(std::string("\0caught\0", 8));
        caught = found == std::string::npos ? 0 : strs.sh_offset + found + 1;
    }
    Elf64_Ehdr header{};
    size_t symtab = 0;
    Elf64_Shdr syms{}, strs{};
    size_t caught = 0;   // where "caught" is in the file, or 0
    size_t shdr(size_t i) const { return header.e_shoff + i * sizeof(Elf64_Shdr); }
};

template <class T>
void set(std::vector<char> &b, size_t at, T value)
{
    std::memcpy(b.data() + at, &value, sizeof value);
}

// What any file, however spoilt, may give: names that can be printed,
// without their parameters.
void expect_sound(const std::optional<Image> &image, const std::string &how)
{
    if (!image)
        return;
    for (const auto &[address, name] : image->functions) {
        EXPECT_FALSE(name.empty()) << how << " at " << address;
        EXPECT_EQ(name.find('('), std::string::npos) << how << ": " << name;
        for (const char c : name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                ADD_FAILURE() << how << ": a control character in a name";
    }
}

enum class Gives { nothing, no_handler, no_names, anything };
using Bytes = std::vector<char> &;
using At = const Layout &;
constexpr uint64_t kAll = ~uint64_t{0};
constexpr size_t kShoff = offsetof(Elf64_Ehdr, e_shoff);
constexpr size_t kShnum = offsetof(Elf64_Ehdr, e_shnum);
constexpr size_t kShentsize = offsetof(Elf64_Ehdr, e_shentsize);
constexpr size_t kOffset = offsetof(Elf64_Shdr, sh_offset);
constexpr size_t kSize = offsetof(Elf64_Shdr, sh_size);
constexpr size_t kLink = offsetof(Elf64_Shdr, sh_link);
constexpr size_t kEntsize = offsetof(Elf64_Shdr, sh_entsize);

struct Spoil {
    const char *how;
    void (*spoil)(Bytes, At);
    Gives gives;
};
const Spoil kSpoils[] = {
    {"sections past the end", [](Bytes b, At) { set<uint64_t>(b, kShoff, b.size() - 64); }, Gives::nothing},
    {"sections at 2^64-1", [](Bytes b, At) { set(b, kShoff, kAll); }, Gives::nothing},
    {"65535 sections", [](Bytes b, At) { set<uint16_t>(b, kShnum, 0xffff); }, Gives::nothing},
    {"no sections", [](Bytes b, At) { set<uint16_t>(b, kShnum, 0); }, Gives::no_names},
    {"sections of 0 bytes", [](Bytes b, At) { set<uint16_t>(b, kShentsize, 0); }, Gives::no_names},
    {"sections of 65535 bytes", [](Bytes b, At) { set<uint16_t>(b, kShentsize, 0xffff); }, Gives::no_names},
    {"symbols at 2^64-8", [](Bytes b, At l) { set(b, l.shdr(l.symtab) + kOffset, kAll - 7); }, Gives::nothing},
    {"symbols of 2^64-1 bytes", [](Bytes b, At l) { set(b, l.shdr(l.symtab) + kSize, kAll); }, Gives::no_handler},
    {"symbols past the end", [](Bytes b, At l) { set<uint64_t>(b, l.shdr(l.symtab) + kSize, b.size()); }, Gives::nothing},
    {"symbols of 0 bytes each", [](Bytes b, At l) { set<uint64_t>(b, l.shdr(l.symtab) + kEntsize, 0); }, Gives::no_handler},
    {"symbols of 1 byte each", [](Bytes b, At l) { set<uint64_t>(b, l.shdr(l.symtab) + kEntsize, 1); }, Gives::no_handler},
    {"strings in section 2^32-1", [](Bytes b, At l) { set<uint32_t>(b, l.shdr(l.symtab) + kLink, ~0U); }, Gives::no_handler},
    {"strings in section 0", [](Bytes b, At l) { set<uint32_t>(b, l.shdr(l.symtab) + kLink, 0); }, Gives::no_handler},
    {"strings in the symbols",
     [](Bytes b, At l) { set(b, l.shdr(l.symtab) + kLink, static_cast<uint32_t>(l.symtab)); }, Gives::no_handler},
    {"strings at 2^64-1", [](Bytes b, At l) { set(b, l.shdr(l.syms.sh_link) + kOffset, kAll); }, Gives::nothing},
    {"strings of 2^64-1 bytes", [](Bytes b, At l) { set(b, l.shdr(l.syms.sh_link) + kSize, kAll); }, Gives::no_handler},
    {"strings cut inside a name",
     [](Bytes b, At l) { set<uint64_t>(b, l.shdr(l.syms.sh_link) + kSize, l.caught + 3 - l.strs.sh_offset); },
     Gives::no_handler},
    {"a name with an escape", [](Bytes b, At l) { std::memcpy(b.data() + l.caught, "\x1b[2J!!", 6); }, Gives::no_handler},
    {"every name past its strings",
     [](Bytes b, At l) {
         for (size_t at = l.syms.sh_offset; at < l.syms.sh_offset + l.syms.sh_size; at += sizeof(Elf64_Sym))
             set(b, at + offsetof(Elf64_Sym, st_name), ~0U);
     },
     Gives::no_names},
    {"of 32 bits", [](Bytes b, At) { b[EI_CLASS] = ELFCLASS32; }, Gives::anything},
    {"of the other byte order", [](Bytes b, At) { b[EI_DATA] = ELFDATA2LSB + ELFDATA2MSB - b[EI_DATA]; }, Gives::nothing},
};

TEST(Symbols, ASpoiltFileGivesNoNamesAndNeverHurtsTheReader)
{
    const Spoilt file("pie");
    const Layout layout(file.bytes);
    ASSERT_NE(layout.caught, 0U) << "no \"caught\" in the built file";
    for (const Spoil &s : kSpoils) {
        std::vector<char> b = file.bytes;
        s.spoil(b, layout);
        file.write(b);
        const auto image = file.read();
        expect_sound(image, s.how);
        EXPECT_EQ(!image, s.gives == Gives::nothing) << s.how;
        if (image && s.gives == Gives::no_names) {
            EXPECT_TRUE(image->functions.empty()) << s.how;
        }
        if (image && s.gives != Gives::anything) {
            for (const auto &[address, name] : image->functions)
                EXPECT_NE(name.compare(0, 3, "cau"), 0) << s.how << ": " << name;
        }
    }
}

// Every cut of the file, and every byte of its header, of its section
// headers and every 61st elsewhere set to 0 and to 0xff: never a crash (the
// ASan suite sees any read astray), and a cut file is no image.
TEST(Symbols, EveryCutAndEveryFieldSpoiltIsReadSafely)
{
    for (const char *how : {"pie", "cpp"}) {
        const Spoilt file(how);
        const std::vector<char> &b = file.bytes;
        const size_t sections = Layout(b).header.e_shoff;
        for (size_t at = 0; at < b.size(); at += at < sizeof(Elf64_Ehdr) || at >= sections ? 1 : 61)
            for (const char c : {'\0', '\xff'}) {
                file.put(at, c);
                expect_sound(file.read(), std::string(how) + " with byte " + std::to_string(at) + " spoilt");
                file.put(at, b[at]);
            }
        for (size_t size = b.size(); size-- > 0; size -= size > sizeof(Elf64_Ehdr) && size < sections ? 60 : 0) {
            file.cut(size);
            EXPECT_FALSE(file.read()) << how << " cut at " << size;
        }
    }
}

// A few hundred bytes of back-references would demangle to gigabytes: the
// name is kept as it is written.
TEST(Symbols, ANameMadeToExplodeIsNotDemangled)
{
    // S_ is A, S0_ B, S1_ B<A, A>, S2_ B<S1_, S1_>, ... each twice the last.
    std::string bomb = "_Z1fI1A1BIS_S_E";
    for (const char last : std::string("123456789ABCDEFGHIJKLMNOPQRSTUVWXY"))
        bomb += std::string("S0_IS") + last + "_S" + last + "_E";
    bomb += "Evv";
    const Spoilt file("pie");
    const Layout l(file.bytes);
    ASSERT_LT(bomb.size() + 2, l.strs.sh_size);
    std::vector<char> b = file.bytes;
    std::memcpy(b.data() + l.strs.sh_offset + 1, bomb.c_str(), bomb.size() + 1);
    for (size_t at = l.syms.sh_offset; at < l.syms.sh_offset + l.syms.sh_size; at += sizeof(Elf64_Sym))
        set(b, at + offsetof(Elf64_Sym, st_name), 1U);   // every symbol so named
    file.write(b);
    const auto image = file.read();
    ASSERT_TRUE(image);
    ASSERT_FALSE(image->functions.empty());
    for (const auto &[address, name] : image->functions)
        EXPECT_EQ(name, bomb);
}

// Strings a gigabyte long in a file that is, all of it there but as holes:
// within the file, beyond any program's, so never read.
TEST(Symbols, StringsLargerThanAnyProgramsAreNotRead)
{
    const Spoilt file("pie");
    const Layout l(file.bytes);
    std::vector<char> b = file.bytes;
    set<uint64_t>(b, l.shdr(l.syms.sh_link) + kSize, uint64_t{1} << 30);
    file.write(b);
    file.cut(l.strs.sh_offset + (size_t{1} << 30));
    const auto image = file.read();
    ASSERT_TRUE(image);
    EXPECT_TRUE(addresses_of(*image, "caught").empty());
}

// A hundred thousand functions that all name one string 4 MiB long: found
// once each, its end would be sought through 400 GB, or, where it ends, the
// reader would hold it a hundred thousand times. Both are stopped short.
TEST(Symbols, ManyFunctionsOfOneLongNameAreStoppedShort)
{
    const Spoilt file("pie");
    const Layout l(file.bytes);
    constexpr size_t count = 100000, length = 4 << 20;
    for (const size_t ends : {length, size_t{4000}}) {
        std::vector<char> b = file.bytes;
        const size_t syms = b.size(), strs = syms + count * sizeof(Elf64_Sym);
        b.resize(strs + length, 'x');
        b[strs + ends - 1] = '\0';
        Elf64_Sym sym{};
        sym.st_info = ELF64_ST_INFO(STB_GLOBAL, STT_FUNC);
        sym.st_shndx = 1;
        for (size_t i = 0; i < count; ++i) {
            sym.st_value = i + 1;
            set(b, syms + i * sizeof sym, sym);
        }
        set<uint64_t>(b, l.shdr(l.symtab) + kOffset, syms);
        set<uint64_t>(b, l.shdr(l.symtab) + kSize, count * sizeof sym);
        set<uint64_t>(b, l.shdr(l.syms.sh_link) + kOffset, strs);
        set<uint64_t>(b, l.shdr(l.syms.sh_link) + kSize, length);
        file.write(b);
        const auto image = file.read();
        ASSERT_TRUE(image);
        if (ends == length)
            EXPECT_TRUE(image->functions.empty());
        else
            EXPECT_LT(image->functions.size(), count / 2);   // 64 MiB of names at most
    }
}

}  // namespace
