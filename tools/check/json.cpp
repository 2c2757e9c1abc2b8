// A report as JSON, through nlohmann-json: bytes that are not UTF-8 (a
// program may print anything) become U+FFFD rather than fail the write.
#include "writers.h"

#include <nlohmann/json.hpp>

namespace check {

namespace {

using nlohmann::json;

// Lets a reader tell "nothing to say" by null alone, with no empty strings to test for as well.
json text_or_null(const std::string &s) { return s.empty() ? json(nullptr) : json(s); }

json one_check(const Result &r, const Words &w)
{
    json c;
    c["id"] = id(r.check);
    c["kind"] = name(kind(r.check));
    c["passed"] = r.passed;
    c["title"] = w.title(r.check);
    // A passed check gets null for expected, actual and hint even if its result holds them; the
    // note is kept either way.
    c["expected"] = r.passed ? json(nullptr) : text_or_null(w.fact(r.expected));
    c["actual"] = r.passed ? json(nullptr) : text_or_null(w.fact(r.actual));
    c["hint"] = r.passed ? json(nullptr) : text_or_null(w.hint(r.hint));
    c["note"] = text_or_null(w.note(r.note));
    return c;
}

// Lists the results the submission holds, so a check without a result does not appear here and
// counts as neither passed nor failed.
json one_submission(const Submission &s, const Words &w)
{
    json j;
    j["program"] = name(s.program);
    j["files"] = s.files;
    j["language"] = name(w.lang());
    j["build_command"] = text_or_null(build_command(s));
    j["passed"] = s.passed();
    long passed = 0;
    json checks = json::array();
    for (const Result &r : s.results) {
        passed += r.passed ? 1 : 0;
        checks.push_back(one_check(r, w));
    }
    j["passed_count"] = passed;
    // With seven results of which five passed, this gives 2.
    j["failed_count"] = static_cast<long>(s.results.size()) - passed;
    j["checks"] = checks;
    return j;
}

std::string dump(const json &j) { return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n"; }

}  // namespace

std::string write_json(const Submission &s, const Words &w) { return dump(one_submission(s, w)); }

// An empty `all` is written as an empty array.
std::string write_json(const std::vector<Submission> &all, const Words &w)
{
    json list = json::array();
    for (const Submission &s : all)
        list.push_back(one_submission(s, w));
    return dump(list);
}

// The command is taken from the first result of kind build whose `actual` holds a Build; a build
// result holding something else is passed over. Where there is none the empty string comes back,
// which one_submission() writes as null.
std::string build_command(const Submission &s)
{
    for (const Result &r : s.results)
        if (kind(r.check) == Kind::build)
            if (const Build *b = std::get_if<Build>(&r.actual))
                return b->command;
    return "";
}

}  // namespace check
