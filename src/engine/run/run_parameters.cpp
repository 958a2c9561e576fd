#include "engine/run/run_parameters.h"

namespace tavrin {

void RunCounters::resetForStart() {
    read_success_count = 0;
    read_fail_count = 0;
    read_fail_list.clear();
    stopped = false;
    outputFailure.clear();
    keptReport.clear();
    sealed.clear();
    logFailure.clear();
    durablePoints = 0;
    syncSeconds = 0;
}

}  // namespace tavrin
