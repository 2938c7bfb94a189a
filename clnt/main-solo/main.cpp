// clnt-solo: the craft line interface session of the single-unit chassis.
//   clnt-solo [definition file]
#include "solo.h"

int main(int argc, char** argv) {
    solo::startup(argc, argv);
    promptLoop();
    solo::shutdown();
}
