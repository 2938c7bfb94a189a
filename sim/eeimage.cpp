// eeimage FILE TYPE: writes the 8 KB EEPROM image of a simulated unit of
// the given system type to FILE (replaced whole, never left half-written);
// the type "blank" writes an unprogrammed EEPROM (every byte 0xFF).

#include <cstdio>
#include <string>

#include "device/eeprom.h"
#include "eeprom_image.h"
#include "platform/file.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: eeimage FILE SOLO|Morvessa|Ondessa|VORN|blank\n");
        return 2;
    }
    uint8_t image[kEepromSize];
    const bool blank = std::string(argv[2]) == "blank";
    std::string type = sim::systemTypeName(argv[2]);
    if (type.empty() && !blank) {
        std::fprintf(stderr, "eeimage: unknown system type %s\n", argv[2]);
        return 2;
    }
    if (blank)
        sim::buildBlankImage(image);
    else
        sim::buildEepromImage(type, image);

    // Owner root, group root writable, as the board keeps its EEPROM
    // devices: operators (group root) write their user rows through it.
    if (!plat::writeFileAtomic(argv[1], image, sizeof image, 0660)) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
