// Entry of system_test. As root it first moves itself into new IPC, mount,
// network and PID namespaces, so that the fixed keys, ports, /dev/shm and
// every process of a test are its own; without root it runs as it is (CTest
// then runs the tests one at a time).
#include <gtest/gtest.h>

#include <csignal>

#include "isolate.h"

int main(int argc, char** argv) {
    int rc = systest::isolate(argc, argv);
    if (rc >= 0) return rc;
    // A write to the input of a program that has ended fails with EPIPE
    // instead of ending the tests (programs start with the default again).
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
