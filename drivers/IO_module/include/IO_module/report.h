// One-way report channel on the serial link.
#pragma once

// One step, on every main-loop pass: 0 or the code of the report sent.
int ipc_sendPackets();
