// server: the message broker of the chassis controller.
#include "server.h"

int main(int argc, char** argv) {
    serverStartup(argc, argv);
    brokerLoop();
}
