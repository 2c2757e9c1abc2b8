// derive: the traces of a run into the model. Takes the recording (strace's
// text per program, what the tool did and when) and the request (its title,
// questions); gives the Model, typed and without words.
#pragma once

#include "model.h"
#include "run.h"

namespace timeline {

Model derive(const Recording &rec, const Request &req);

}  // namespace timeline
