// sinais-check --batch run as a teacher runs it, on a class made here: our
// own programs as a student's (they pass every check), a source that does
// not compile, students whose folders are named as markup, formulas and
// shell; the output folder that is ours or refused; the same verdicts one
// submission at a time and on every core; Ctrl-C, after which nothing is
// left; and Gradescope's run_autograder in a root laid out as Gradescope
// lays it out. Every submission is checked by sinais-check, in its sandbox.
#include "formats/gradescope.h"
#include "programs.h"
#include "report.h"
#include "submissions/expected.h"
#include "runner.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A folder whose path holds blanks, quotes and a '$': every path the batch
// and the scripts use must be taken as it is.
class Folder {
public:
    Folder() : dir_("batch $HOME 'q\" "), path(dir_.path().string()) {}

private:
    const TempDir dir_;   // removed also when Ctrl-C ends the test

public:
    const std::string path;
};

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void put(const std::string &path, const std::string &text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// One of our own programs, as a student hands it in.
void ours(const std::string &student, const std::string &program)
{
    put(student + "/" + program + "/sinal.cpp", slurp(std::string(SOURCE_DIR) + "/" + program + "/sinal.cpp"));
}

struct Checked {
    runner::End end;
    std::string out, err;
};

Checked check(const std::vector<std::string> &args, double timeout = 400)
{
    std::vector<std::string> argv = {CHECK_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    runner::Options o;
    o.standard_preload = false;
    runner::Program p(argv, o);
    const auto end = p.wait_end(timeout);
    EXPECT_TRUE(end) << "sinais-check did not end:\n" << p.output() << p.errors();
    return {end.value_or(runner::End{}), p.output(), p.errors()};
}

// The summary's lines, without the header: "student,program,result,...".
std::vector<std::string> csv_lines(const std::string &out)
{
    std::vector<std::string> lines;
    std::istringstream in(slurp(out + "/summary.csv"));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line))
        lines.push_back(line.substr(0, line.size() - 1));   // the CR
    return lines;
}

// How many checks the checker ran on a submission, from its JSON.
std::string ran(const std::string &out, const std::string &submission)
{
    return std::to_string(json::parse(slurp(out + "/submissions/" + submission + ".json")).at("checks").size());
}

const char kBroken[] = "int main(void) { return 0 }\n";
const std::string kMarkup = "<img src=x onerror=alert(1)>";
const std::string kShell = "\"; rm -rf ~ $(touch pwned)";

TEST(Batch, WritesTheSummariesAndEachSubmissionsReportForAClass)
{
    const Folder t;
    const std::string dir = t.path + "/turma", out = t.path + "/out";
    ours(dir + "/ana", "alvo");
    ours(dir + "/ana", "exterminador");
    put(dir + "/" + kMarkup + "/alvo/sinal.c", kBroken);
    fs::create_directories(dir + "/" + kShell + "/nada");
    fs::create_directories(dir + "/.git/alvo");
    put(dir + "/notas.txt", "not a student\n");

    const Checked r = check({"--lang", "en", "--batch", dir, "--out", out, "-j", "3"});
    EXPECT_EQ(r.end, runner::exited(1)) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(csv_lines(out), (std::vector<std::string>{
                                  "\"\"\"; rm -rf ~ $(touch pwned)\",resiste_interrupcao,missing,,,,,",
                                  "\"\"\"; rm -rf ~ $(touch pwned)\",alarme_simples,missing,,,,,",
                                  "\"\"\"; rm -rf ~ $(touch pwned)\",alarme_rearmado,missing,,,,,",
                                  "\"\"\"; rm -rf ~ $(touch pwned)\",alvo,missing,,,,,",
                                  "\"\"\"; rm -rf ~ $(touch pwned)\",exterminador,missing,,,,,",
                                  "\"\"\"; rm -rf ~ $(touch pwned)\",pai_e_filho,missing,,,,,",
                                  "\"<img src=x onerror=alert(1)>\",resiste_interrupcao,missing,,,,,",
                                  "\"<img src=x onerror=alert(1)>\",alarme_simples,missing,,,,,",
                                  "\"<img src=x onerror=alert(1)>\",alarme_rearmado,missing,,,,,",
                                  "\"<img src=x onerror=alert(1)>\",alvo,failed,0,1,build,,",
                                  "\"<img src=x onerror=alert(1)>\",exterminador,missing,,,,,",
                                  "\"<img src=x onerror=alert(1)>\",pai_e_filho,missing,,,,,",
                                  "\"ana\",resiste_interrupcao,missing,,,,,",
                                  "\"ana\",alarme_simples,missing,,,,,",
                                  "\"ana\",alarme_rearmado,missing,,,,,",
                                  "\"ana\",alvo,passed," + ran(out, "ana/alvo") + ",0,,,",
                                  "\"ana\",exterminador,passed," + ran(out, "ana/exterminador") + ",0,,,",
                                  "\"ana\",pai_e_filho,missing,,,,,",
                              }));
    const std::string report = slurp(out + "/submissions/" + kMarkup + "/alvo.txt");
    EXPECT_EQ(report.rfind("sinais-check: alvo (" + dir + "/" + kMarkup + "/alvo/sinal.c)\n", 0), 0U) << report;
    EXPECT_NE(report.find("error: expected"), std::string::npos) << report;
    EXPECT_NE(slurp(out + "/submissions/" + kMarkup + "/alvo.html").find("&lt;img src=x onerror=alert(1)&gt;: alvo"),
              std::string::npos);
    const json j = json::parse(slurp(out + "/submissions/ana/exterminador.json"));
    EXPECT_EQ(j.at("program"), "exterminador");
    EXPECT_TRUE(j.at("passed").get<bool>()) << slurp(out + "/submissions/ana/exterminador.txt");
    const std::string page = slurp(out + "/summary.html");
    EXPECT_NE(page.find("href=\"submissions/%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E/alvo.html\""),
              std::string::npos);
    EXPECT_NE(page.find("<th scope=\"row\">&lt;img src=x onerror=alert(1)&gt;</th>"), std::string::npos);
    EXPECT_NE(r.out.find("ana/alvo: "), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir + "/pwned") || fs::exists(out + "/pwned") || fs::exists("pwned"));
}

// A program handed in that the checker cannot take as it is (two sources,
// a source under another name or in the wrong place) is an error, its
// reason in its report, in both summaries and on the terminal; what is in
// no program's place is noted; a program absent, or an empty folder, stays
// missing. Only a source that is there is built, so most cases run no
// checker at all.
TEST(Batch, SaysWhyWhatWasHandedInWasNotChecked)
{
    struct Case {
        std::vector<std::string> files;   // in the student's folder; one ending in '/' a folder
        std::string lang, program, csv;   // csv: the program's line after the student's name
        std::string reason;               // an error's, or else the student's note
        runner::End end;
    };
    const std::string kMain = "int main(void) { return 0; }\n";
    const std::string both = "alvo/ holds sinal.c and sinal.cpp, keep only the one to check";
    const std::string wrong_name = "alarme_simples/ holds main.c, not sinal.c or sinal.cpp";
    const std::string wrong_place = "resiste_interrupcao.c is not resiste_interrupcao/sinal.c";
    const std::string elsewhere = "\"" + wrong_place + "\"";
    for (const Case &c : std::vector<Case>{
             {{"alvo/sinal.c", "alvo/sinal.cpp"}, "en", "alvo", "alvo,error,,,,\"" + both + "\",", both, runner::exited(1)},
             {{"alvo/sinal.c", "alvo/sinal.cpp", "exterminador/sinal.c"}, "en", "exterminador",
              "exterminador,failed,0,1,build,,", "", runner::exited(1)},
             {{"alarme_simples/main.c"}, "en", "alarme_simples", "alarme_simples,error,,,,\"" + wrong_name + "\",",
              wrong_name, runner::exited(1)},
             {{"resiste_interrupcao.c"}, "en", "resiste_interrupcao", "resiste_interrupcao,error,,,," + elsewhere + ",",
              wrong_place, runner::exited(1)},
             {{"resiste_interrupcao.c"}, "pt", "resiste_interrupcao",
              "resiste_interrupcao,error,,,,\"resiste_interrupcao.c não é resiste_interrupcao/sinal.c\",",
              "resiste_interrupcao.c não é resiste_interrupcao/sinal.c", runner::exited(1)},
             {{"resiste_interrupcao.c", "resiste_interrupcao/"}, "en", "resiste_interrupcao",
              "resiste_interrupcao,error,,,," + elsewhere + ",", wrong_place, runner::exited(1)},
             {{"trabalho.c"}, "en", "alvo", "alvo,missing,,,,,\"trabalho.c is not PROGRAM/sinal.c\"",
              "trabalho.c is not PROGRAM/sinal.c", runner::exited(0)},
             {{"entrega/alvo/sinal.c", "notas.txt"}, "en", "alvo",
              "alvo,missing,,,,,\"entrega/ is not PROGRAM/sinal.c; notas.txt is not PROGRAM/sinal.c\"",
              "entrega/ is not PROGRAM/sinal.c", runner::exited(0)},
             {{"alvo/", "alvo/.gitkeep", "nada/", ".git/alvo/sinal.c"}, "en", "alvo", "alvo,missing,,,,,", "",
              runner::exited(0)},
         }) {
        SCOPED_TRACE(c.files.back() + " (" + c.lang + ")");
        const Folder t;
        const std::string dir = t.path + "/turma", out = t.path + "/out";
        for (const std::string &f : c.files)
            if (f.back() == '/')
                fs::create_directories(dir + "/aluno/" + f);
            else
                put(dir + "/aluno/" + f, f.rfind("exterminador/", 0) == 0 ? kBroken : kMain);
        const Checked r = check({"--lang", c.lang, "--batch", dir, "--out", out});
        EXPECT_EQ(r.end, c.end) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        const std::vector<std::string> lines = csv_lines(out);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "\"aluno\"," + c.csv), 1) << testing::PrintToString(lines);
        const std::string page = slurp(out + "/summary.html"), report = out + "/submissions/aluno/" + c.program + ".txt";
        if (c.csv.find(",error,") != std::string::npos) {
            EXPECT_NE(slurp(report).find("\n" + c.reason + "\n"), std::string::npos) << slurp(report);
            EXPECT_NE(page.find("<span class=\"why\">" + c.reason + "</span>"), std::string::npos) << page;
            EXPECT_NE(r.out.find("aluno/" + c.program + ": "), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(c.reason + "\n"), std::string::npos) << r.out;
        } else if (!c.reason.empty()) {
            EXPECT_FALSE(fs::exists(report));
            EXPECT_NE(page.find("<li>aluno: " + c.reason + "</li>"), std::string::npos) << page;
            EXPECT_NE(r.out.find("aluno: " + c.reason + "\n"), std::string::npos) << r.out;
        } else if (c.csv.find(",missing,") != std::string::npos) {
            EXPECT_FALSE(fs::exists(report));
            EXPECT_EQ(page.find("<li>"), std::string::npos) << page;
        }
    }
}

// The class as the teacher's notes lay it out (docs/professor.md, its list
// of `~/turma/STUDENT/PROGRAM/sinal.c`): every file listed is a submission
// found and built (each here one that does not compile: it costs a build),
// and nothing is noted.
TEST(Batch, TakesTheClassAsTheTeachersNotesLayItOut)
{
    const Folder t;
    const std::string dir = t.path + "/turma", out = t.path + "/out";
    std::vector<std::string> expected;
    std::istringstream notes(slurp(std::string(SOURCE_DIR) + "/docs/professor.md"));
    std::smatch m;
    for (std::string line; std::getline(notes, line);)
        if (std::regex_match(line, m, std::regex("- `~/turma/([^/`]+)/([^/`]+)/sinal\\.(c|cpp)`"))) {
            put(dir + "/" + m[1].str() + "/" + m[2].str() + "/sinal." + m[3].str(), kBroken);
            expected.push_back("\"" + m[1].str() + "\"," + m[2].str() + ",failed,0,1,build,,");
        }
    ASSERT_GE(expected.size(), 3U) << "the notes list the layout";
    const Checked r = check({"--batch", dir, "--out", out});
    EXPECT_EQ(r.end, runner::exited(1)) << r.out << r.err;
    const std::vector<std::string> lines = csv_lines(out);
    for (const std::string &e : expected)
        EXPECT_EQ(std::count(lines.begin(), lines.end(), e), 1) << e << " in " << testing::PrintToString(lines);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.back() != ','; }), 0)
        << "no note: " << testing::PrintToString(lines);
}

// OUT is made, or an earlier batch's and replaced whole; anyone else's
// files, or a folder inside the class, are refused and left as they were.
TEST(Batch, WritesOnlyWhereNothingButABatchWas)
{
    const Folder t;
    const std::string dir = t.path + "/turma", out = t.path + "/out";
    fs::create_directories(dir + "/bia");
    const std::vector<std::string> batch = {"--batch", dir, "--out", out};
    ASSERT_EQ(check(batch).end, runner::exited(0));
    put(out + "/submissions/stale/alvo.txt", "an earlier batch's\n");
    ASSERT_EQ(check(batch).end, runner::exited(0));
    EXPECT_FALSE(fs::exists(out + "/submissions/stale")) << "an earlier batch's files are replaced whole";
    EXPECT_TRUE(fs::exists(out + "/summary.html"));

    put(out + "/submissions/bia/notes.md", "the teacher's\n");
    put(t.path + "/mine/thesis.tex", "someone's\n");
    for (const auto &[where, why] : std::vector<std::pair<std::string, std::string>>{
             {out, "holds files that are not a batch's"},
             {t.path + "/mine", "holds files that are not a batch's"},
             {dir + "/out", "inside"},
             {out + "/summary.csv", "not a folder"}}) {
        const Checked r = check({"--batch", dir, "--out", where});
        EXPECT_EQ(r.end, runner::exited(2)) << where;
        EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(slurp(out + "/submissions/bia/notes.md"), "the teacher's\n");
    EXPECT_EQ(slurp(t.path + "/mine/thesis.tex"), "someone's\n");
    EXPECT_FALSE(fs::exists(dir + "/out"));
}

TEST(Batch, BadUsageIsOneLineAndStatus2)
{
    const Folder t;
    fs::create_directories(t.path + "/turma");
    const std::string dir = t.path + "/turma";
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"--batch", dir, "-j", "0"},
             {"--batch", dir, "-j", "-3"},
             {"--batch", dir, "-j", "4x"},
             {"--batch", dir, "-j99999999999999999999"},
             {"--batch", dir, "alvo"},
             {"--batch", dir, "--json", "x.json"},
             {"--batch", dir, "--gradescope", "results.json"},
             {"--batch", t.path + "/nenhuma"},
             {"--out", t.path, "alvo", SOURCE_DIR "/alvo/sinal.cpp"},
             {"-j", "2", "alvo", SOURCE_DIR "/alvo/sinal.cpp"},
             {"--junit"}}) {
        const Checked r = check(args);
        EXPECT_EQ(r.end, runner::exited(2)) << args.back();
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("sinais-check: ", 0), 0U) << r.err;
    }
    EXPECT_FALSE(fs::exists(t.path + "/turma.check"));
}

// The ids of the checks a submission failed, from its JSON.
std::set<std::string> failed_ids(const std::string &json_path)
{
    std::set<std::string> ids;
    const json report = json::parse(slurp(json_path));
    for (const json &c : report.at("checks"))
        if (!c.at("passed").get<bool>())
            ids.insert(c.at("id").get<std::string>());
    return ids;
}

// Our six programs checked one submission at a time, and again with every
// submission written for the tests (hostile ones among them: kill(-1), a
// fork bomb, a full disk) in one batch with a checker for every core, side
// by side: our programs get the same verdicts check by check, and each
// submission the verdicts that test_check.cpp asks of it alone.
TEST(Batch, GivesTheSameVerdictsOneAtATimeAndOnEveryCore)
{
    const Folder t;
    const std::string alone = t.path + "/alone", crowd = t.path + "/crowd";
    for (const std::string p : programs::kAll) {
        ours(alone + "/nossos", p);
        ours(crowd + "/nossos", p);
    }
    for (const Fixture &f : fixtures()) {
        const std::string file = f.file, stem = file.substr(0, file.find('.'));
        put(crowd + "/" + stem + "/" + f.program + "/sinal" + file.substr(file.find('.')),
            slurp(std::string(SOURCE_DIR) + "/tests/submissions/" + file));
    }
    const unsigned cores = std::max(2U, std::thread::hardware_concurrency());
    runner::Options o;
    o.standard_preload = false;
    runner::Program one({CHECK_PATH, "--batch", alone, "--out", t.path + "/one", "-j", "1"}, o);
    runner::Program every({CHECK_PATH, "--batch", crowd, "--out", t.path + "/every", "-j", std::to_string(cores)}, o);
    const auto every_end = every.wait_end(400), one_end = one.wait_end(400);
    ASSERT_TRUE(one_end && every_end) << one.output() << every.output();
    EXPECT_EQ(*one_end, runner::exited(0)) << one.output() << one.errors();
    EXPECT_EQ(*every_end, runner::exited(1)) << every.output() << every.errors();
    for (const std::string p : programs::kAll) {
        const json a = json::parse(slurp(t.path + "/one/submissions/nossos/" + p + ".json"));
        const json b = json::parse(slurp(t.path + "/every/submissions/nossos/" + p + ".json"));
        ASSERT_EQ(a.at("checks").size(), b.at("checks").size()) << p;
        for (size_t i = 0; i < a.at("checks").size(); ++i)
            EXPECT_EQ(a["checks"][i]["passed"], b["checks"][i]["passed"]) << p << " " << a["checks"][i]["id"];
        EXPECT_TRUE(b.at("passed").get<bool>()) << p << " among the hostile:\n" << b.dump(1);
    }
    for (const Fixture &f : fixtures()) {
        const std::string file = f.file;
        const std::set<std::string> ids = failed_ids(t.path + "/every/submissions/" + file.substr(0, file.find('.')) +
                                                     "/" + f.program + ".json");
        std::string failed;
        for (const std::string &id : ids)
            failed += " " + id;
        EXPECT_TRUE(as_expected(f, ids)) << f.file << " failed:" << failed;
    }
}

// The processes whose command line names `path`.
std::vector<std::string> naming(const std::string &path)
{
    std::vector<std::string> found;
    for (const auto &e : fs::directory_iterator("/proc")) {
        const std::string cmdline = slurp(e.path().string() + "/cmdline");
        if (e.path().filename().string().find_first_not_of("0123456789") == std::string::npos &&
            cmdline.find(path) != std::string::npos)
            found.push_back(e.path().filename().string() + ": " + cmdline);
    }
    return found;
}

// Ctrl-C (SIGINT; SIGTERM alike) ends the batch as it ends any command,
// once its checkers and their temporary folders are gone.
TEST(Batch, AnInterruptLeavesNoCheckerAndNoTemporaryFolder)
{
    const Folder t;
    const std::string dir = t.path + "/turma", tmp = t.path + "/tmp", out = t.path + "/out";
    for (const char *student : {"a", "b", "c"})
        ours(dir + "/" + student, "alarme_rearmado");
    fs::create_directories(tmp);
    for (const std::string &d : {t.path, tmp})   // as root the sandbox's user, nobody, passes through
        fs::permissions(d, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    runner::Options o;
    o.standard_preload = false;
    runner::Program batch({"/usr/bin/env", "TMPDIR=" + tmp, CHECK_PATH, "--batch", dir, "--out", out}, o);
    for (const double until = batch.elapsed() + 30; naming(out).size() < 4 && batch.elapsed() < until;)
        batch.collect(0.05);
    ASSERT_EQ(naming(out).size(), 4U) << "the batch and its three checkers";
    batch.collect(0.5);
    batch.send(SIGINT);
    const auto end = batch.wait_end(20);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::killed_by(SIGINT)) << batch.output() << batch.errors();
    for (const double until = batch.elapsed() + 5; !(naming(out).empty() && naming(tmp).empty()) && batch.elapsed() < until;)
        batch.collect(0.05);
    EXPECT_EQ(naming(out), std::vector<std::string>{});
    EXPECT_EQ(naming(tmp), std::vector<std::string>{}) << "nothing of a checker's, its sandboxes included";
    EXPECT_TRUE(fs::is_empty(tmp)) << fs::directory_iterator(tmp)->path();
}

// run_autograder in a root laid out as Gradescope lays it out
// (submission/, results/), whose path holds blanks, quotes and a '$'.
json autograde(const std::string &root, const std::vector<std::string> &env = {})
{
    std::vector<std::string> argv = {"/usr/bin/env", "AUTOGRADER_ROOT=" + root, std::string("SINAIS_CHECK=") + CHECK_PATH};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {"bash", std::string(SOURCE_DIR) + "/packaging/gradescope/run_autograder"});
    runner::Options o;
    o.standard_preload = false;
    runner::Program p(argv, o);
    const auto end = p.wait_end(120);
    EXPECT_EQ(end, std::optional<runner::End>(runner::exited(0))) << p.output() << p.errors();
    return json::parse(slurp(root + "/results/results.json"), nullptr, false);
}

const json *test_named(const json &results, const std::string &name)
{
    for (const json &t : results.at("tests"))
        if (t.at("name") == name)
            return &t;
    return nullptr;
}

TEST(Gradescope, RunAutograderChecksTheSubmissionAndWritesItsResults)
{
    const Folder t;
    const std::string root = t.path + "/autograder";
    ours(root + "/submission", "alvo");
    put(root + "/submission/exterminador/sinal.c",
        slurp(std::string(SOURCE_DIR) + "/tests/submissions/exterminador_any_number.c"));
    fs::create_directories(root + "/results");
    const json r = autograde(root);
    ASSERT_FALSE(r.is_discarded()) << slurp(root + "/results/results.json");
    expect_gradescope_results(r, {check::all_programs()});
    EXPECT_EQ(test_named(r, "alvo/texts")->at("status"), "passed");
    EXPECT_EQ(test_named(r, "exterminador/bad_input")->at("status"), "failed");
    EXPECT_NE(test_named(r, "resiste_interrupcao/build")->at("output").get<std::string>().find("não encontrado"),
              std::string::npos)
        << "in Portuguese by default, a program not handed in said so";

    // One program, its source at the top of the submission.
    const std::string one = t.path + "/one";
    put(one + "/submission/sinal.cpp", slurp(std::string(SOURCE_DIR) + "/alvo/sinal.cpp"));
    const json only = autograde(one, {"SINAIS_PROGRAM=alvo", "SINAIS_LANG=en"});
    expect_gradescope_results(only, {check::Program::alvo});
    EXPECT_EQ(only.at("output"), "alvo: 7 of 7 checks passed\n");

    // Nothing to check: results all the same, in words of our own.
    const std::string none = t.path + "/none";
    put(none + "/submission/" + kShell + ".txt", "nada\n");
    const json empty = autograde(none);
    ASSERT_FALSE(empty.is_discarded());
    EXPECT_EQ(empty.at("score"), 0);
    EXPECT_EQ(empty.at("tests"), json::array());
    EXPECT_NE(empty.at("output").get<std::string>().find("PROGRAMA/sinal.c"), std::string::npos);
}

}  // namespace
