// Prints each of its arguments between "[" and "]" on a line of its own, as the system gave
// them (UTF-8): the other side of the command runner's quoting test.
#include <cstdio>

#include "engine/platform/host_info.h"

int main(int argc, char** argv) {
    const auto args = tavrin::platform::utf8Arguments(argc, argv);
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::printf("[%s]\n", args[i].c_str());
    }
    return 0;
}
