// The gateway's datagram endpoint (channel 7): the socket the module gateway
// serves, and the one the line-card daemon sends from and takes the answers
// on. The simulated board serves the endpoint itself where no gateway runs.
#pragma once

inline constexpr const char* kEndpointPath = "/tmp/ZelvSrvr";
inline constexpr const char* kEndpointClientPath = "/tmp/ZelvClnt";
