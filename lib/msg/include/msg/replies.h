// The reply words: texts that one process writes into a reply's value and
// another one compares or shows (the line-card daemon, the server, the
// module gateway, the craft interface and the web server). Written exactly
// as the system answers them, misspelling included.
#pragma once

#include <string_view>

// No value: no card, no answer of the unit, a failed send, or a download
// in progress.
inline constexpr const char* kAnsNA = "NA";
// A module version not given yet, followed by the controller's own version
// ("NA-1.2").
inline constexpr const char* kAnsNAVersion = "NA-";
// Whether a reply word reads a value not given yet: "NA", or a version
// "NA-...".
inline bool ansNotGiven(std::string_view word) {
    return word == kAnsNA ||
           word.substr(0, std::string_view(kAnsNAVersion).size()) == kAnsNAVersion;
}
inline constexpr const char* kAnsNotSupported = "Not supported";
// printf form; the argument is the requested slot.
inline constexpr const char* kAnsSlotOutOfRange = "Request slot %d out of range";
inline constexpr const char* kAnsSuccessful = "Successful";
inline constexpr const char* kAnsSucccessful = "Succcessful";  // the direct writer's word
inline constexpr const char* kAnsRequestSent = "Request sent";
inline constexpr const char* kAnsInvalidInput = "Invalid Input";
inline constexpr const char* kAnsInvalidInputLower = "Invalid input";
// A server command that could not be carried out.
inline constexpr const char* kAnsCommandFailed = "Failed";
// The server's answer to a request it cannot take: its pending table is
// full, or the request could not be forwarded.
inline constexpr const char* kAnsProcessingFailed = "Processing failed";
inline constexpr const char* kAnsMissingArgument = "Missing argument";
// The synchronous request's own words: no reply in time, and a reply that
// could not be read (also the server's answer to a refused registration).
inline constexpr const char* kAnsTimeout = "timeout";
inline constexpr const char* kAnsFailed = "FAILED";
