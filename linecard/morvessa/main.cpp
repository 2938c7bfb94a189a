// lc-morv: the line-card daemon of the multi-slot and hub chassis.
// Registers with the server, sets the chassis up and answers every
// forwarded attribute request from its attribute table.
#include "lc.h"
#include "startup.h"

int main(int argc, char** argv) {
    if (int rc = lcMorvStartup(argc, argv); rc != 0) return rc;
    lcServeRequests(lcDispatch);
}
