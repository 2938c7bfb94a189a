// reboot: leaves the marker that the launcher takes for a power cycle of
// the chassis, and returns as the real program does when the system goes
// down a moment later.
#include "platform/file.h"
#include "platform/root.h"
#include "roles.h"
#include "standins.h"

namespace standin {

int reboot(const Args& a) {
    if (faultOn("reboot", "fail")) return fail("reboot", "simulated fault");
    std::string line;
    for (size_t i = 0; i < a.size(); i++) line += (i ? " " : "") + a[i];
    if (!plat::writeFileAtomic(plat::rootPath(kRebootMarker), line + "\n", 0644))
        return fail("reboot", "cannot write the marker");
    return 0;
}

}  // namespace standin
