// The picture: not built yet in this tree; --svg says so and fails.
#include "writers.h"

#include <stdexcept>

namespace timeline {

std::string write_svg(const Model &, const Words &)
{
    throw std::runtime_error("--svg: the SVG writer is not built yet; use --txt or --json");
}

}  // namespace timeline
