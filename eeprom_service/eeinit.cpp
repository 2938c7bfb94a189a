// eeinit: run once at boot, before every reader of system data. A failed
// copy ends with status 1 so that the start scripts do not go on to store
// defaults over the real settings.
#include "eeinit.h"

int main() {
    return dsInitEeprom() == 0 ? 0 : 1;
}
