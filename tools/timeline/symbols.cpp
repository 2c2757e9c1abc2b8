// Reading an ELF file's function names with pread alone: the file header,
// the section headers, then one symbol table and its strings. 32- and 64-bit
// files alike, of this machine's byte order. The file may be a student's, made
// to hurt the reader: every place and size in it is checked against the file's
// length before it is read or allocated, and anything that does not hold
// together gives no names.
#include "symbols.h"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace timeline {

namespace {

// Bounds on what a lying file can make this process read, hold and do: a
// real program's tables and names are far smaller.
constexpr uint64_t kMaxSymbols = 256 << 20;   // bytes of the one symbol table read, a chunk at a time
constexpr uint64_t kMaxStrings = 64 << 20;    // bytes of its string table, held whole
constexpr size_t kMaxName = 4096;             // bytes of one name, its NUL sought no further
constexpr size_t kMaxSpent = 64 << 20;        // bytes of names looked at and demangled, all told
constexpr size_t kPerName = 64;               // and each name's place in the map
// A mangled name's back-references repeat what they name, so 500 bytes can
// demangle to gigabytes; with at most 16 of them in 1 KiB it stays a few MB.
constexpr size_t kMaxMangled = 1024;
constexpr int kMaxReferences = 16;

struct Elf64 {
    using Ehdr = Elf64_Ehdr;
    using Shdr = Elf64_Shdr;
    using Sym = Elf64_Sym;
    static unsigned char type(unsigned char info) { return ELF64_ST_TYPE(info); }
};

struct Elf32 {
    using Ehdr = Elf32_Ehdr;
    using Shdr = Elf32_Shdr;
    using Sym = Elf32_Sym;
    static unsigned char type(unsigned char info) { return ELF32_ST_TYPE(info); }
};

// A regular file, its length taken once: what it grows by later is never
// read, and what it loses makes a read fail. A directory, a FIFO or a device
// is not opened at all (a FIFO would wait for a writer, a device may act).
class File {
public:
    explicit File(const std::string &path)
    {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {   // swapped since
            close(fd);
            return;
        }
        fd_ = fd;
        size_ = static_cast<uint64_t>(st.st_size);
    }
    ~File()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    bool ok() const { return fd_ >= 0; }
    // [offset, offset + n) lies inside the file, said without overflow.
    bool holds(uint64_t offset, uint64_t n) const { return offset <= size_ && n <= size_ - offset; }
    // Exactly `n` bytes at `offset`, or false.
    bool read(void *to, size_t n, uint64_t offset) const
    {
        if (!holds(offset, n))
            return false;
        for (size_t got = 0; got < n;) {
            const ssize_t r = pread(fd_, static_cast<char *>(to) + got, n - got, static_cast<off_t>(offset + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            got += static_cast<size_t>(r);
        }
        return true;
    }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Back-references in a mangled name ("S_", "S3_", "T_", "TL0__", "Dp"),
// counted from its text: a few too many where an identifier holds the same
// letters, never too few.
int references(const std::string &name)
{
    int n = 0;
    for (size_t i = 0; i + 1 < name.size(); ++i) {
        if (name[i] == 'D' && name[i + 1] == 'p')
            ++n;
        if (name[i] != 'S' && name[i] != 'T')
            continue;
        size_t j = i + 1;
        while (j < name.size() && ((name[j] >= '0' && name[j] <= '9') || (name[j] >= 'A' && name[j] <= 'Z')))
            ++j;
        n += j < name.size() && name[j] == '_';
    }
    return n;
}

// "_ZN2ns6caughtEi" -> "ns::caught(int)"; a C name as it is, and a mangled
// one too long or too full of references to demangle safely.
std::string demangled(const std::string &name)
{
    std::string out = name;
    if (name.compare(0, 2, "_Z") == 0 && name.size() <= kMaxMangled && references(name) <= kMaxReferences) {
        int status = 0;
        char *d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
        if (status == 0 && d != nullptr)
            out = d;
        std::free(d);
    }
    return out;
}

// The name at `at` in a string table: it ends with a NUL inside the table,
// and holds no control character (it may be printed on a terminal). Empty
// where it is none. The bytes looked at are added to `spent`: symbols by
// the million may all name one long string that never ends.
std::string name_at(const std::vector<char> &names, uint64_t at, size_t &spent)
{
    if (at >= names.size())
        return {};
    const char *from = names.data() + at;
    const size_t most = std::min<uint64_t>(names.size() - at, kMaxName);
    const auto *end = static_cast<const char *>(std::memchr(from, '\0', most));
    spent += end == nullptr ? most : static_cast<size_t>(end - from);
    if (end == nullptr)
        return {};
    std::string name(from, end);
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return {};
    return name;
}

// One chunk of symbols into `image`, while the work `spent` on names stays in its bound.
template <class E>
void add_functions(const std::vector<typename E::Sym> &syms, size_t n, const std::vector<char> &names, Image &image,
                   size_t &spent)
{
    for (size_t i = 0; i < n && spent < kMaxSpent; ++i) {
        const auto &s = syms[i];
        if (E::type(s.st_info) != STT_FUNC || s.st_shndx == SHN_UNDEF || s.st_value == 0)
            continue;
        const std::string name = name_at(names, s.st_name, spent);
        if (name.empty() || image.functions.count(s.st_value) != 0)
            continue;
        // Counted whole: what the demangler made is work done, kept or not.
        const std::string full = demangled(name);
        spent += full.size() + kPerName;
        std::string plain = full.substr(0, full.find('('));   // without its parameters
        if (!plain.empty())
            image.functions.emplace(s.st_value, std::move(plain));
    }
}

// The functions of one symbol table, `syms` its section and `strs` its
// strings. False where the file is cut short of them; a table that does not
// hold together (of another entry size, its strings none, either too large)
// gives no names.
template <class E>
bool read_functions(const File &f, const typename E::Shdr &syms, const typename E::Shdr &strs, Image &image)
{
    if (syms.sh_entsize != sizeof(typename E::Sym) || syms.sh_size > kMaxSymbols || strs.sh_type != SHT_STRTAB ||
        strs.sh_size > kMaxStrings)
        return true;
    if (!f.holds(syms.sh_offset, syms.sh_size) || !f.holds(strs.sh_offset, strs.sh_size))
        return false;
    std::vector<char> names(strs.sh_size);
    if (!f.read(names.data(), names.size(), strs.sh_offset))
        return false;
    const uint64_t count = syms.sh_size / sizeof(typename E::Sym);
    std::vector<typename E::Sym> chunk(512);
    size_t spent = 0;
    for (uint64_t from = 0; from < count && spent < kMaxSpent; from += chunk.size()) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), count - from));
        if (!f.read(chunk.data(), n * sizeof chunk[0], syms.sh_offset + from * sizeof chunk[0]))
            return false;
        add_functions<E>(chunk, n, names, image, spent);
    }
    return true;
}

// The first section of `type`, or none.
template <class Shdr>
const Shdr *first_of(const std::vector<Shdr> &sections, unsigned type)
{
    for (const auto &s : sections)
        if (s.sh_type == type)
            return &s;
    return nullptr;
}

template <class E>
std::optional<Image> read_as(const File &f)
{
    typename E::Ehdr h{};
    if (!f.read(&h, sizeof h, 0))
        return std::nullopt;
    Image image{h.e_entry, sizeof h.e_entry, {}};
    if (h.e_shentsize != sizeof(typename E::Shdr) || h.e_shnum == 0)
        return image;   // no sections: no names
    // At most 65535 headers, and only once they are known to be in the file.
    if (!f.holds(h.e_shoff, uint64_t{h.e_shnum} * sizeof(typename E::Shdr)))
        return std::nullopt;
    std::vector<typename E::Shdr> sections(h.e_shnum);
    if (!f.read(sections.data(), sections.size() * sizeof sections[0], h.e_shoff))
        return std::nullopt;
    // The full table where there is one; a stripped file keeps the dynamic
    // one. One of each, so that a file of many cannot make it read itself
    // many times over.
    for (const unsigned type : {SHT_SYMTAB, SHT_DYNSYM}) {
        const auto *syms = first_of(sections, type);
        if (syms == nullptr || syms->sh_link >= sections.size())
            continue;
        if (!read_functions<E>(f, *syms, sections[syms->sh_link], image))
            return std::nullopt;
        if (!image.functions.empty())
            return image;
    }
    return image;
}

}  // namespace

std::optional<Image> read_image(const std::string &path)
{
    const File f(path);
    unsigned char ident[EI_NIDENT] = {};
    if (!f.ok() || !f.read(ident, sizeof ident, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    const unsigned char ours = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    if (ident[EI_DATA] != ours)
        return std::nullopt;
    if (ident[EI_CLASS] == ELFCLASS64)
        return read_as<Elf64>(f);
    if (ident[EI_CLASS] == ELFCLASS32)
        return read_as<Elf32>(f);
    return std::nullopt;
}

namespace {

template <class Word>
std::optional<unsigned long> entry_as_run(std::istream &auxv)
{
    for (Word pair[2]; auxv.read(reinterpret_cast<char *>(pair), sizeof pair);) {
        if (pair[0] == AT_NULL)
            break;
        if (pair[0] == AT_ENTRY)
            return pair[1];
    }
    return std::nullopt;
}

}  // namespace

// AT_ENTRY in /proc/PID/auxv, pairs of words of the program's own size.
std::optional<unsigned long> load_bias(pid_t pid, const Image &image)
{
    std::ifstream auxv("/proc/" + std::to_string(pid) + "/auxv", std::ios::binary);
    const auto entry = image.word == 4 ? entry_as_run<uint32_t>(auxv) : entry_as_run<uint64_t>(auxv);
    if (!entry)
        return std::nullopt;
    return static_cast<unsigned long>(*entry - image.entry) & (image.word == 4 ? 0xffffffffUL : ~0UL);
}

}  // namespace timeline
