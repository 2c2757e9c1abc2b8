#include "writers.h"
namespace timeline {
std::string write_transcript(const Model &m, const Words &) { return "# " + m.title + "\n"; }
}  // namespace timeline
