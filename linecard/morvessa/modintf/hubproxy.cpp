// Entry points of the hub proxy support (hub units behind proxy cards).
// Until the hub support is in, a hub-unit request has no answer ("NA"),
// a proxy card gets no hub service and there are no hub records to clear.
#include "lc.h"

int lc_vrn_ProcessCmd(ReqStruct*, uint32_t, BoardInfo*) {
    return -1;
}

void lc_vrn_init() {}

int lc_vrn_Presence(int, uint32_t, BoardInfo*) {
    return -1;
}

void lc_vrn_PollAlarmMask(int, uint16_t, BoardInfo*) {}

int lc_vrn_databasePolling(int, BoardInfo*) {
    return -1;
}
