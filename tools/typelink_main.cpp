// typelink: run once at boot, after eeinit and before the daemons.
#include "typelink.h"

int main() {
    return typelink_run(stdout);
}
