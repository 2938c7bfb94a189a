// The web server's request server listens on 127.0.0.1 at this port; the
// CGI program of the outside HTTP server and the tests post to it.
#pragma once

#include <cstdint>

inline constexpr uint16_t kHttpRequestPort = 4000;

// The account the outside HTTP server, and so its CGI program, runs as:
// with the superuser and the web server's own account the only peers the
// request server serves. The launcher runs lighttpd as root.
inline constexpr const char* kHttpServerAccount = "root";
