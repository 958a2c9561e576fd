// Holds files open as a program on a live system holds its own: for reading, sharing nothing
// with any other process, until its standard input ends. Prints "held" once every file is held.
// usage: file_holder.exe FILE...
#include <windows.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    std::vector<HANDLE> held;
    for (int i = 1; i < argc; ++i) {
        HANDLE handle = CreateFileA(argv[i], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "file_holder: cannot hold %s (error %lu)\n", argv[i],
                         GetLastError());
            return 1;
        }
        held.push_back(handle);
    }
    std::printf("held\n");
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
    }
    for (HANDLE handle : held) {
        CloseHandle(handle);
    }
    return 0;
}
