// vorn_module: the hub unit's module gateway and front-panel process.
#include "board.h"
#include "platform/log.h"

int main() {
    plat::logOpen("vorn_module");
    boardInit();
    loop();
}
