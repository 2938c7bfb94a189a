// The command runner: outside programs started by path, without a shell.
//
// A command line is words separated by blanks: the program's path, the name
// it sees as its own (argument 0), then its arguments. At most 15 words
// follow the path (further words are dropped); each has at most 199
// characters. Under ZELV_ROOT the path is taken inside the root: a program
// that the root does not hold is never looked for on the host.
//
// Results are wait statuses: 0 for exit status 0, c * 256 for exit status
// c, 127 * 256 for a program that could not be started; -1 when nothing
// could be started at all (bad line, failed fork or pipe).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

constexpr int kCmdMaxWords = 15;        // after the path, argument 0 included
constexpr size_t kCmdMaxWordLen = 199;  // characters of one word

// A line split for running: the path and the argument vector (argument 0
// first).
struct CmdWords {
    std::string path;
    std::vector<std::string> args;
};

// Splits one command line; nothing for an empty line or a word of 200
// characters or more.
std::optional<CmdWords> cmdSplit(const char* line);

// Runs the line and waits for it. length 0 is refused; with silent the
// program's standard output and error go to /dev/null.
int exec_sh_command(const char* line, int length, int silent);

// Runs "first | second": the first command to its end with its standard
// output on a pipe, then the second reading that pipe, its output and error
// on /dev/null. The wait status of the second command.
int exec_sh_pipe(const char* line, int length);

// Runs the line with the given text on its standard input (at most 4096
// bytes, written before the program starts) and its output and error on
// /dev/null. Keeps secrets out of argument lists, where every process of
// the system could read them.
int exec_sh_input(const char* line, int length, const std::string& input);

// As exec_sh_input, but the program's output and error stay the caller's
// and it runs in a session of its own, without a controlling terminal: a
// program that asks for a password (wget --ask-password) then reads it
// from its standard input instead of a terminal.
int exec_sh_input_session(const char* line, int length, const std::string& input);
