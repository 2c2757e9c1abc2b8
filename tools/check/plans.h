// Each program's scenarios and how its runs are judged: the behaviours the
// suite proves of ours, with the same texts, times and tolerances.
#pragma once

#include "judge.h"

namespace check {

struct Plan {
    std::vector<Scenario> scenarios;
    // The results of every check but build, from the runs in the order of
    // the scenarios.
    std::vector<Result> (*judge)(const std::vector<Ran> &runs);
};

Plan plan_for(Program p);

// Per program (programs_*.cpp).
Plan resiste_plan();
Plan simples_plan();
Plan rearmado_plan();
Plan alvo_plan();
Plan exterminador_plan();
Plan pai_plan();

}  // namespace check
