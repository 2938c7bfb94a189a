// One-way report channel: its reports come with the report part; until
// then a step sends nothing.
#include "IO_module/report.h"

int ipc_sendPackets() {
    return 0;
}
