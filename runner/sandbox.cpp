// A sandbox made by bubblewrap: its command line, what the runner's init
// is told through it, and finding the sandbox's processes from outside.
#include "setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace runner {

namespace {

// Turns a start's settings into text and back, so that they survive bubblewrap's exec.
// seal_sandbox flattens a Setup into bubblewrap's arguments and environment, and decode_init, run
// by the init inside, rebuilds a Setup from them. init_words and decode_word are the two halves of
// one format: a key or an order changed in one must change in the other. Once the sandbox runs,
// outer_pid and sandbox_processes read /proc to match process numbers inside to those outside.
const char kJobPreload[] = "RUNNER_JOB_LD_PRELOAD=";

std::string joined(const std::vector<int> &numbers)
{
    std::string out;
    for (int n : numbers)
        out += (out.empty() ? "" : ",") + std::to_string(n);
    return out;
}

// Empty pieces are dropped, so "" gives an empty list and "3,,5" gives 3 and 5.
std::vector<long> numbers(const std::string &text)
{
    std::vector<long> out;
    std::istringstream in(text);
    for (std::string word; std::getline(in, word, ',');)
        if (!word.empty())
            out.push_back(std::strtol(word.c_str(), nullptr, 10));
    return out;
}

// The system read-only and nothing of anyone's files: the folders a
// program needs to run, bound where they are (those missing here skipped).
void add_system(std::vector<std::string> &a)
{
    for (const char *dir : {"/usr", "/etc", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"})
        a.insert(a.end(), {"--ro-bind-try", dir, dir});
    a.insert(a.end(), {"--proc", "/proc", "--dev", "/dev"});
}

// The init's own words: its mode, descriptors, and the job's inheritance.
std::vector<std::string> init_words(const Program::Setup &s)
{
    const Sandbox &b = *s.o.sandbox;
    std::vector<std::string> w = {b.init, s.o.terminal ? "terminal" : "pipes"};
    // Standard error is bubblewrap's own, so that its refusals come back too.
    w.push_back("fds=" + joined({s.in, s.out, STDERR_FILENO, s.slave, s.status, s.control, s.failure, s.report,
                                 s.trace}));
    w.push_back("libraries=" + joined(s.libraries));
    w.push_back("ignore=" + joined(s.o.ignored));
    w.push_back("block=" + joined(s.o.blocked));
    w.push_back("alarm=" + std::to_string(s.o.alarm));
    w.push_back("limits=" + std::to_string(b.processes) + "," + std::to_string(b.cpu_seconds) + "," +
                std::to_string(b.file_bytes) + "," + std::to_string(b.memory_bytes));
    w.push_back(std::string("flags=") + (s.o.stdout_closed ? "c" : "") + (s.o.stderr_on_terminal ? "e" : ""));
    // Ends the init's words: decode_init stops at the first "--", so the job's own arguments may
    // hold another.
    w.emplace_back("--");
    return w;
}

}  // namespace

void Program::Setup::seal_sandbox(const std::string &bwrap_path)
{
    const Sandbox &b = *o.sandbox;
    // --as-pid-1 makes the init number 1 in its namespace, which start_in_sandbox and
    // sandbox_processes count on when they look for process 1.
    bwrap = {bwrap_path, "--unshare-user", "--unshare-pid", "--unshare-net", "--unshare-ipc",
             "--unshare-uts", "--unshare-cgroup-try", "--disable-userns", "--die-with-parent", "--as-pid-1",
             "--cap-drop", "ALL"};
    add_system(bwrap);
    // bubblewrap applies these in order: --size belongs to the --tmpfs after it, and /tmp is
    // mounted before the binds below so as not to hide a path of theirs under it.
    bwrap.insert(bwrap.end(), {"--size", std::to_string(b.tmp_bytes), "--tmpfs", "/tmp"});
    for (const std::string &p : b.read_only) {
        // start_in_sandbox fills `copied` only as root, and before this call; a path not in it is
        // bound in place.
        const auto copy = std::find_if(copied.begin(), copied.end(), [&](const auto &c) { return c.second == p; });
        if (copy == copied.end()) {
            bwrap.insert(bwrap.end(), {"--ro-bind", p, p});
            continue;
        }
        struct stat st {};
        // The copy gets its mode from --perms, not from the original: 0700 becomes 0755 and 0600
        // becomes 0644, so nobody can read it and, where the owner could, run it.
        const bool executable = fstat(copy->first, &st) == 0 && (st.st_mode & S_IXUSR) != 0;
        bwrap.insert(bwrap.end(), {"--perms", executable ? "0755" : "0644", "--ro-bind-data",
                                   std::to_string(copy->first), p});
    }
    for (const std::string &p : b.writable)
        bwrap.insert(bwrap.end(), {"--bind", p, p});
    bwrap.insert(bwrap.end(), {"--chdir", b.chdir, "--"});
    const std::vector<std::string> words = init_words(*this);
    bwrap.insert(bwrap.end(), words.begin(), words.end());
    bwrap.insert(bwrap.end(), argv.begin(), argv.end());
    // Under its own name LD_PRELOAD would load the libraries into bubblewrap and the init as well;
    // decode_init gives the name back for the job.
    for (const std::string &e : env)
        bwrap_env.push_back(e.rfind("LD_PRELOAD=", 0) == 0 ? kJobPreload + e.substr(11) : e);
    // The pointers lead into the strings themselves, so nothing may be added to either list after
    // this.
    point_at(bwrap, bwrap_args);
    point_at(bwrap_env, bwrap_envp);
}

namespace {

void decode_word(const std::string &word, Program::Setup &s)
{
    const std::string key = word.substr(0, word.find('='));
    const std::vector<long> n = numbers(word.substr(word.find('=') + 1));
    // A number missing from the word reads as -1, the same as a descriptor that is absent.
    const auto at = [&](size_t i) { return i < n.size() ? static_cast<int>(n[i]) : -1; };
    if (key == "fds") {
        int *fds[] = {&s.in, &s.out, &s.err, &s.slave, &s.status, &s.control, &s.failure, &s.report, &s.trace};
        for (size_t i = 0; i < std::size(fds); ++i)
            *fds[i] = at(i);
    } else if (key == "libraries" || key == "ignore" || key == "block") {
        std::vector<int> &to = key == "libraries" ? s.libraries : key == "ignore" ? s.o.ignored : s.o.blocked;
        to.assign(n.begin(), n.end());
    } else if (key == "alarm") {
        s.o.alarm = static_cast<unsigned>(at(0));
    } else if (key == "limits" && n.size() == 4) {
        // Only this word creates the sandbox options, and decode_init refuses a command line that
        // left them unset.
        s.o.sandbox = Sandbox{};
        s.o.sandbox->processes = static_cast<unsigned>(n[0]);
        s.o.sandbox->cpu_seconds = static_cast<unsigned>(n[1]);
        s.o.sandbox->file_bytes = static_cast<unsigned long>(n[2]);
        s.o.sandbox->memory_bytes = static_cast<unsigned long>(n[3]);
    } else if (key == "flags") {
        // The search starts at 6, just past "flags=", so that the key's own letters never count.
        s.o.stdout_closed = word.find('c', 6) != std::string::npos;
        s.o.stderr_on_terminal = word.find('e', 6) != std::string::npos;
    }
}

}  // namespace

bool decode_init(int argc, char **argv, char **envp, Program::Setup &s)
{
    if (argc < 3 || (strcmp(argv[1], "terminal") != 0 && strcmp(argv[1], "pipes") != 0))
        return false;
    s.o.terminal = strcmp(argv[1], "terminal") == 0;
    int i = 2;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i)
        decode_word(argv[i], s);
    // True when there is no "--" or nothing follows it, so the job's argv has at least its
    // program.
    if (i + 1 >= argc || !s.o.sandbox)
        return false;
    s.argv.assign(argv + i + 1, argv + argc);
    for (char **e = envp; *e != nullptr; ++e)
        s.env.emplace_back(strncmp(*e, kJobPreload, strlen(kJobPreload)) == 0
                               ? "LD_PRELOAD=" + std::string(*e + strlen(kJobPreload))
                               : std::string(*e));
    // Last, because it takes pointers into argv and env.
    s.seal();
    return true;
}

namespace {

std::vector<pid_t> children(pid_t pid)
{
    // For a process already gone the file does not open, and the list is empty.
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> out;
    for (pid_t c = 0; f >> c;)
        out.push_back(c);
    return out;
}

// The numbers a process has in each namespace it is in, outermost first,
// and its state letter.
std::vector<pid_t> ns_pids(pid_t pid, char &state)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::vector<pid_t> out;
    // Stays '?' when the process ended before its status could be read; sandbox_processes takes
    // that as gone.
    state = '?';
    for (std::string line; std::getline(f, line);) {
        if (line.rfind("State:", 0) == 0 && line.size() > 7)
            state = line[line.find_first_not_of(" \t", 6)];
        if (line.rfind("NSpid:", 0) != 0)
            continue;
        // "NSpid: 4120 7" gives 4120 and 7: the number out here, then the one inside.
        std::istringstream in(line.substr(6));
        for (pid_t p = 0; in >> p;)
            out.push_back(p);
    }
    return out;
}

// `root` and every descendant, parents before children.
std::vector<pid_t> tree(pid_t root)
{
    std::vector<pid_t> all = {root};
    // The list grows while it is walked, hence an index and not an iterator; the size limit ends a
    // walk that keeps finding more.
    for (size_t i = 0; i < all.size() && all.size() < 100000; ++i)
        for (pid_t c : children(all[i]))
            all.push_back(c);
    return all;
}

}  // namespace

pid_t outer_pid(pid_t root, pid_t inner)
{
    for (pid_t p : tree(root)) {
        char state = '?';
        const std::vector<pid_t> ids = ns_pids(p, state);
        // One number alone means a process outside the sandbox's namespace, such as bubblewrap's
        // own; without the size test, its outer number could pass for an inner one.
        if (ids.size() >= 2 && ids.back() == inner)
            return p;
    }
    return -1;
}

std::vector<pid_t> Program::sandbox_processes() const
{
    std::vector<pid_t> alive;
    if (shell_ <= 0 || inner_pid_ <= 0)
        return alive;
    const pid_t init = outer_pid(shell_, 1);
    if (init <= 0)
        return alive;
    for (pid_t p : tree(init)) {
        char state = '?';
        ns_pids(p, state);
        // Leaves out the init, which is the runner's own, and zombies, dead processes and those
        // that vanished during the walk.
        if (p != init && state != 'Z' && state != 'X' && state != '?')
            alive.push_back(p);
    }
    return alive;
}

bool sandbox_works(const std::string &init, std::string &why)
{
    Options o;
    // The trial should depend on the sandbox alone, not on preloads that the constructor would
    // wait for.
    o.standard_preload = false;
    o.sandbox = Sandbox{};
    o.sandbox->init = init;
    // The init may lie outside the system folders, and bubblewrap has to find it inside at the
    // same path.
    o.sandbox->read_only = {init};
    try {
        Program p(std::vector<std::string>{"/bin/true"}, o);
        const auto end = p.wait_end(30);
        if (end && *end == exited(0))
            return true;
        why = "a program in it did not run: " + p.errors();
    } catch (const std::runtime_error &e) {
        // A start that fails throws from the constructor, so its message becomes the reason.
        why = e.what();
    }
    return false;
}

}  // namespace runner
