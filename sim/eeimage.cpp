// eeimage FILE TYPE: writes the 8 KB EEPROM image of a simulated unit of
// the given system type to FILE (replaced whole, never left half-written).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "device/eeprom.h"
#include "eeprom_image.h"
#include "platform/fd.h"

namespace {

bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: eeimage FILE SOLO|Morvessa|Ondessa|VORN\n");
        return 2;
    }
    std::string type = sim::systemTypeName(argv[2]);
    if (type.empty()) {
        std::fprintf(stderr, "eeimage: unknown system type %s\n", argv[2]);
        return 2;
    }
    uint8_t image[kEepromSize];
    sim::buildEepromImage(type, image);

    std::string path = argv[1];
    std::string tmp = path + ".tmp";
    plat::Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd || !writeAll(fd.get(), image, sizeof image) || ::fsync(fd.get()) != 0) {
        std::perror(tmp.c_str());
        ::unlink(tmp.c_str());
        return 1;
    }
    fd.reset();
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::perror(path.c_str());
        ::unlink(tmp.c_str());
        return 1;
    }
    return 0;
}
