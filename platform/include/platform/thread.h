// The start of a thread that runs until the process ends.
#pragma once

namespace plat {

// Starts fn(arg) on a detached thread, named name (at most 15 characters)
// when name is not null; the name is set before the thread is detached, so
// it never meets a thread that already ended. Returns 0, or the error of the
// failed start (no thread then runs). A name the system refuses leaves the
// thread running unnamed; its error is stored in *nameError when nameError
// is not null (0 otherwise).
int startThread(void* (*fn)(void*), void* arg, const char* name = nullptr,
                int* nameError = nullptr);

// How a failed start's text is written to standard error: as it stands,
// or as perror writes it, followed by ": " and the start's error.
enum class FailText { AsItStands, WithError };

// The same for a thread the process cannot run without: a failed start
// writes failText to standard error (in the given form) and as it stands
// to the log at error level, then ends the process (abort). Returns the
// error of a refused name (0 when named or unnamed).
int startThreadOrAbort(void* (*fn)(void*), void* arg, const char* failText,
                       const char* name = nullptr, FailText form = FailText::AsItStands);

}  // namespace plat
