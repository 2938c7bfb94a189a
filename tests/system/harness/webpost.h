// One form post to the web server's request server, as the CGI program
// sends it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "chassis.h"

namespace systest {

// The text in base64, as an HTTP basic login carries it.
std::string base64(const std::string& in);

// Whether a page text holds a part.
inline bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A small product definition: two module values, three controller settings.
inline constexpr const char* kSmallProductXml = R"(<?xml version="1.0"?>
<Product defVer="1.0">
  <ModAttr baseLabel="SysName" baseCode="10" customLabel="System name"/>
  <ModAttr baseLabel="SysTemp" baseCode="11" customLabel="Temperature"/>
  <LxAttr baseLabel="Hostname" baseCode="40" set="yes"/>
  <LxAttr baseLabel="FwVer" baseCode="20"/>
  <LxAttr baseLabel="SysContact" baseCode="31" set="yes"/>
</Product>
)";

// Sends text to 127.0.0.1 at the request port and reads until the server
// closes: the reply, or nullopt when the connection was closed without one,
// could not be made, or the time-out ran out first.
std::optional<std::string> postForm(const std::string& text,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

// An answer of the outside HTTP server: its status (0 for none) and body.
struct WebAnswer {
    int status = 0;
    std::string body;
};

// A whole chassis whose web pages a test reads: the page files under the
// root's web folder, and posts repeated until a page shows a text.
class WebChassisTest : public ChassisTest {
   protected:
    std::string page(const std::string& name) const;
    // A form post to the CGI program through the outside HTTP server at
    // the address it printed (var/run/httpd.url), logged in as login
    // ("name:password"), as a browser sends it.
    WebAnswer webPost(const std::string& login, const std::string& body,
                      std::chrono::milliseconds timeout = std::chrono::seconds(90)) const;
    // A page fetched through the outside HTTP server at the address it
    // printed, logged in as login, as a browser fetches it.
    WebAnswer webGet(const std::string& login, const std::string& target,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // Posts fields as the administrator until the page holds part.
    bool postUntil(const std::string& fields, const std::string& name, const std::string& part,
                   std::chrono::milliseconds deadline = std::chrono::seconds(90));
};

}  // namespace systest
