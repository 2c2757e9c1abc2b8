// The step-through page: not built yet in this tree; --html says so and fails.
#include "writers.h"

#include <stdexcept>

namespace timeline {

std::string write_html(const Model &, const Words &)
{
    throw std::runtime_error("--html: the page writer is not built yet; use --txt or --json");
}

}  // namespace timeline
