// tavrin: the desktop program.
#include "gui/startup.h"

int main(int argc, char** argv) {
    return tavrin::gui::runDesktop(argc, argv);
}
