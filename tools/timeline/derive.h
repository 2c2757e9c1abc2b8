// derive: the traces of a run into the model. Takes the recording (strace's
// text per program, what the tool did and when) and the request (its title,
// questions); gives the Model, typed and without words.
#pragma once

#include "model.h"
#include "run.h"

namespace timeline {

Model derive(const Recording &rec, const Request &req);

// Throws std::runtime_error when the model holds nothing of the traced
// program (an empty trace, or none of its lines): never a picture of nothing.
void require_events(const Model &m);

}  // namespace timeline
