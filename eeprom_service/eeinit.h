// eeinit: the boot copy of the EEPROM window into libpinctl's image.
#pragma once

// Maps the window once and copies its 8192 bytes into the shared image.
// 0, or negative when "/dev/mem" cannot be opened (the failed descriptor) or
// the window cannot be mapped; the image is then left as it was.
int dsInitEeprom();
