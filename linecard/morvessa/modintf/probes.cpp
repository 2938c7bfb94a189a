// The hardware probes the supervision reads, from the device library.
#include "lc.h"

UserInfo userInfo{};

LcProbes lcProbes = {RdUcPresenceByCh, isNeg48Alm, isFanAlm, RdAttnByCh, RdAttnOnBd, RdHwVer};
