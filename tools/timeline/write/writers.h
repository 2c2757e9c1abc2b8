// The writers: each takes the model (and the words of one language, where
// it speaks) and gives the whole text of one form. None reads anything else.
#pragma once

#include "../model.h"
#include "../words.h"

#include <functional>
#include <string>
#include <string_view>

namespace timeline {

// Where a text goes as it is made: handed on a piece of about a megabyte
// at a time, so that the text of millions of events is never held whole.
class Sink {
public:
    explicit Sink(std::function<void(std::string_view)> out) : out_(std::move(out)) {}
    // Where the writer appends; taken whenever it has grown past a piece.
    std::string &text() { return text_; }
    void piece()
    {
        if (text_.size() >= kPiece)
            flush();
    }
    void flush()
    {
        if (!text_.empty())
            out_(text_);
        text_.clear();
    }

private:
    static constexpr size_t kPiece = 1 << 20;
    std::function<void(std::string_view)> out_;
    std::string text_;
};

// The forms that grow with the model write into a sink; each also gives
// its whole text.
void write_json(const Model &m, Sink &out);
std::string write_json(const Model &m);
void write_trace_event(const Model &m, Sink &out);
std::string write_trace_event(const Model &m);
std::string write_transcript(const Model &m, const Words &w);
std::string write_svg(const Model &m, const Words &w);
std::string write_html(const Model &m, const Words &w);

// A JSON string of any bytes (those that are not UTF-8 become U+FFFD),
// whole or appended.
std::string json_quote(std::string_view s);
void json_quote(std::string &out, std::string_view s);
// Seconds to the microsecond, as the JSON writes them: "1.250000".
void json_time(std::string &out, double t);

// The names the JSON (and the trace-event form) give the model's enums.
const char *json_name(Event::Kind k);
const char *json_name(Interval::Kind k);
const char *json_name(Effect e);
const char *json_name(WaitEnd e);
const char *json_name(AlarmEnd e);
const char *json_name(Action a);
const char *json_name(Origin o);
const char *json_name(Input::Kind k);

}  // namespace timeline
