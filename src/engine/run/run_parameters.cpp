#include "engine/run/run_parameters.h"

namespace tavrin {

void RunCounters::resetForStart() {
    read_success_count = 0;
    read_fail_count = 0;
    read_fail_list.clear();
    not_collected.clear();
    changed_list.clear();
    sector_not_found_list.clear();
    stopped = false;
    outputFailure.clear();
    droppedFile.clear();
    keptReport.clear();
    sealed.clear();
    logFailure.clear();
    durablePoints = 0;
    syncSeconds = 0;
}

}  // namespace tavrin
