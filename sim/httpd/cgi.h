// The CGI program /cgi-bin/http-server: one form post of the browser,
// forwarded with the logged-in user's name to the web server's request
// server (127.0.0.1 port 4000), whose reply text goes back to the browser.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "request_port.h"

namespace cgi {

// The request server reads one post in one read of 200 bytes and keeps 199
// characters of it: a longer post is refused here rather than cut there.
inline constexpr size_t kForwardMax = 199;
// Longest body read from the browser; a longer one is refused unread.
inline constexpr size_t kBodyMax = 1024;
// Longest reply kept from the request server (it sends at most 199 bytes).
inline constexpr size_t kReplyMax = 4096;
inline constexpr unsigned short kRequestPort = kHttpRequestPort;
// A command post may wait for the server and the confirmation reads of a
// slot setting (about 100 s at the longest).
inline constexpr std::chrono::milliseconds kReplyWait{120000};

enum class Build { Ok, NoUser, TooLong };

// The text to forward: "username=<user>" first, then every field of the
// browser's body in its order and exactly as sent, except any field whose
// name decodes to "username". The user name is escaped so that it stays
// one value whatever it holds.
Build buildForward(const std::string& body, const std::string& user, std::string& out);

// The name of a field as the request server decodes it: "%XX" escapes
// become their character, control and zero escapes and an incomplete
// escape at the end are dropped, '+' stays '+'.
std::string decodedName(const std::string& name);

// The field of a body that the request server would refuse as too long
// (its name, or its value; a value of the range fields "cvalue..." over 51
// characters); false when every field fits. name and limit tell which.
bool fieldTooLong(const std::string& body, std::string& name, size_t& limit);

// True when the post may be served: it names no site (no Origin and no
// Referer, as a script's post), or the site its Origin names (without one,
// its Referer) is this chassis' own address, the host the request was
// sent to (HTTP_HOST). The site it named goes to site.
bool sameSite(const std::string& origin, const std::string& referer, const std::string& host,
              std::string& site);

enum class Forward { Reply, NoReply, NoAnswer, Foreign };

// Sends text on one connection to 127.0.0.1:port and reads the reply until
// the peer closes it (at most kReplyMax bytes, at most wait in all).
// NoReply: the connection was closed without a byte; NoAnswer: no
// connection, or no end of the reply before the deadline; Foreign: the
// port's listener is not of the chassis' own account (nothing was sent).
Forward forwardPost(const std::string& text, unsigned short port, std::chrono::milliseconds wait,
                    std::string& reply);

// The page a reply of the form "reply&source=..." asks the browser to show
// (the contents page the post refreshed, or the page it asked for); empty
// for any other reply.
std::string replyPage(const std::string& reply);

}  // namespace cgi
