// clnt-morv: the craft line interface session of the multi-slot chassis.
//   clnt-morv [common definition file]
#include "session.h"

int main(int argc, char** argv) {
    cliStartup(argc, argv);
    promptLoop();
    cliShutdown();
}
