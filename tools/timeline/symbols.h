// symbols: the names of a program's functions, read from its ELF file
// itself (the symbol table, or the dynamic one where it is stripped; C++
// names demangled), and where a running process has that file loaded, so
// that a handler's address in the trace becomes the function's name.
// Takes a path or a pid; gives names by address. Reads only the headers and
// the tables it needs, and starts no process.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

namespace timeline {

struct Image {
    unsigned long entry = 0;                          // e_entry, as linked
    unsigned word = 8;                                // bytes in an address: 8, or 4 for a 32-bit program
    std::map<unsigned long, std::string> functions;   // as linked: st_value -> name, without its parameters
};

// None: not a regular ELF file that can be read (a script, a directory or
// a FIFO, a file of another machine, a cut file). A file with no symbols, or
// whose tables do not hold together, gives an image with none.
std::optional<Image> read_image(const std::string &path);

// What the process's program was moved by at its load (0 for a program
// linked at a fixed address): its entry as run less its entry as linked.
// None when the process is gone or cannot be read.
std::optional<unsigned long> load_bias(pid_t pid, const Image &image);

}  // namespace timeline
