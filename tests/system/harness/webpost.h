// One form post to the web server's request server, as the CGI program
// sends it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace systest {

// Sends text to 127.0.0.1 at the request port and reads until the server
// closes: the reply, or nullopt when the connection was closed without one,
// could not be made, or the time-out ran out first.
std::optional<std::string> postForm(const std::string& text,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace systest
