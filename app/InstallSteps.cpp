// The step hook of the install sequence: nothing happens at a step boundary in the program. It
// sits alone in its own file so that a test build of the updater can link its own version in
// its place (tests/e2e/helper/install_stops.cpp).
#include "app/InstallFiles.h"

void install::StepReached(const char*) {}
