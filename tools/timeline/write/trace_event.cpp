// The trace-event form: not built yet in this tree; --trace-event says so and fails.
#include "writers.h"

#include <stdexcept>

namespace timeline {

std::string write_trace_event(const Model &)
{
    throw std::runtime_error("--trace-event: not built yet; use --txt or --json");
}

}  // namespace timeline
