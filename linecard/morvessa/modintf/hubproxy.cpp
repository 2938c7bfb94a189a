// Entry points of the hub proxy support (hub units behind proxy cards).
// Until the hub support is in, a hub-unit request has no answer ("NA")
// and there are no hub records to clear.
#include "lc.h"

int lc_vrn_ProcessCmd(ReqStruct*, uint32_t, BoardInfo*) {
    return -1;
}

void lc_vrn_init() {}
