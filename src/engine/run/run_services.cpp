/*
 * Gives monotonic time in fractional seconds; only differences between two readings mean anything.
 */
#include "engine/run/run_services.h"

#include <chrono>

namespace tavrin {

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace tavrin
