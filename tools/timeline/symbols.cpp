// Reading an ELF file's function names with pread alone: the file header,
// the section headers, then one symbol table and its strings. 32- and 64-bit
// files alike, of this machine's byte order.
#include "symbols.h"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace timeline {

namespace {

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

class File {
public:
    explicit File(const std::string &path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    bool ok() const { return fd_ >= 0; }
    // Exactly `n` bytes at `offset`, or false.
    bool read(void *to, size_t n, unsigned long offset) const
    {
        for (size_t got = 0; got < n;) {
            const ssize_t r = pread(fd_, static_cast<char *>(to) + got, n - got, static_cast<off_t>(offset + got));
            if (r <= 0)
                return false;
            got += static_cast<size_t>(r);
        }
        return true;
    }

private:
    int fd_;
};

// "ns::caught(int)" -> "ns::caught"; a C name as it is.
std::string plain_name(const char *name)
{
    std::string out = name;
    if (std::strncmp(name, "_Z", 2) == 0) {
        int status = 0;
        char *demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
        if (status == 0 && demangled != nullptr)
            out = demangled;
        std::free(demangled);
    }
    return out.substr(0, out.find('('));
}

// The functions of one symbol table, `syms` its section and `strs` its strings.
template <class E>
bool read_functions(const File &f, const typename E::Shdr &syms, const typename E::Shdr &strs, Image &image)
{
    std::vector<char> names(strs.sh_size + 1, '\0');
    if (!f.read(names.data(), strs.sh_size, strs.sh_offset))
        return false;
    const size_t count = syms.sh_entsize == sizeof(typename E::Sym) ? syms.sh_size / sizeof(typename E::Sym) : 0;
    std::vector<typename E::Sym> chunk(512);
    for (size_t from = 0; from < count; from += chunk.size()) {
        const size_t n = std::min(chunk.size(), count - from);
        if (!f.read(chunk.data(), n * sizeof chunk[0], syms.sh_offset + from * sizeof chunk[0]))
            return false;
        for (size_t i = 0; i < n; ++i) {
            const auto &s = chunk[i];
            if (E::type(s.st_info) != STT_FUNC || s.st_shndx == SHN_UNDEF || s.st_value == 0 ||
                s.st_name >= strs.sh_size)
                continue;
            image.functions.emplace(s.st_value, plain_name(names.data() + s.st_name));
        }
    }
    return true;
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
    std::vector<typename E::Shdr> sections(h.e_shnum);
    if (!f.read(sections.data(), sections.size() * sizeof sections[0], h.e_shoff))
        return std::nullopt;
    // The full table where there is one; a stripped file keeps the dynamic one.
    for (const unsigned type : {SHT_SYMTAB, SHT_DYNSYM})
        for (const auto &s : sections)
            if (s.sh_type == type && s.sh_link < sections.size()) {
                if (!read_functions<E>(f, s, sections[s.sh_link], image))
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
