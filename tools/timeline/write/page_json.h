// The model as the step-through page reads it (page_json.cpp): compact,
// only what the page shows, a run of the same event kept once with its
// count and span.
#pragma once

#include "../model.h"

#include <string>

namespace timeline {

std::string write_page_json(const Model &m);

}  // namespace timeline
