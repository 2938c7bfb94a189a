/*
 * Starts detached threads, optionally named; the abort variant reports a failed start on standard
 * error and ends the process, but merely returns a naming error.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "platform/log.h"

namespace plat {

int startThread(void* (*fn)(void*), void* arg, const char* name, int* nameError) {
    if (nameError) *nameError = 0;
    pthread_t t;
    if (int rc = pthread_create(&t, nullptr, fn, arg); rc != 0) return rc;
    if (name) {
        // A refused name, such as one over 15 characters (ERANGE), leaves the thread running.
        const int rc = pthread_setname_np(t, name);
        if (nameError) *nameError = rc;
    }
    // Detached after the naming: until then t stays valid even if fn has already returned.
    pthread_detach(t);
    return 0;
}

int startThreadOrAbort(void* (*fn)(void*), void* arg, const char* failText, const char* name,
                       FailText form) {
    int nameError = 0;
    if (int rc = startThread(fn, arg, name, &nameError); rc != 0) {
        if (form == FailText::WithError)
            std::fprintf(stderr, "%s: %s\n", failText, std::strerror(rc));
        else
            std::fprintf(stderr, "%s\n", failText);
        fatalx("%s", failText);
    }
    return nameError;
}

}  // namespace plat
