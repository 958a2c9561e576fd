#include "engine/run/run_parameters.h"

namespace tavrin {

void RunCounters::resetForStart() {
    read_success_count = 0;
    read_fail_count = 0;
    read_fail_list.clear();
    stopped = false;
    outputFailure.clear();
    droppedFile.clear();
}

}  // namespace tavrin
