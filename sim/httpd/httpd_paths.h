// Paths of the outside HTTP server under a chassis root that the launcher
// reads too (board paths: taken inside $ZELV_ROOT).
#pragma once

// The address the server answers at, one line, once it answers.
inline constexpr const char* kHttpdUrlFile = "/var/run/httpd.url";
// Its Unix socket, which the launcher's web relay reaches from the host.
inline constexpr const char* kHttpdSocket = "/var/run/httpd.sock";
