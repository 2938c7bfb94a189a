// The web server's request server listens on 127.0.0.1 at this port; the
// CGI program of the outside HTTP server and the tests post to it.
#pragma once

#include <cstdint>

inline constexpr uint16_t kHttpRequestPort = 4000;
