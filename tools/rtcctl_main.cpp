// rtcctl: the RTC and the system clock from the command line.
#include "rtcctl.h"

int main(int argc, char** argv) {
    return rtcctl_run(argc, argv, kRtcctlSystem, stdout);
}
