// The writers: each takes the model (and the words of one language, where
// it speaks) and gives the whole text of one form. None reads anything else.
#pragma once

#include "../model.h"
#include "../words.h"

#include <string>

namespace timeline {

std::string write_json(const Model &m);
std::string write_transcript(const Model &m, const Words &w);
std::string write_svg(const Model &m, const Words &w);
std::string write_html(const Model &m, const Words &w);
std::string write_trace_event(const Model &m);

// A JSON string of any bytes (those that are not UTF-8 become U+FFFD).
std::string json_quote(const std::string &s);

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
