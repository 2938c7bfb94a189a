// http-server: the CGI program of the outside HTTP server. Reads the form
// post from the CGI environment and standard input, forwards it with the
// logged-in user's name (REMOTE_USER) to the request server and answers
// with its reply text; a clear error page when that is not possible.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cgi.h"
#include "html_escape.h"

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

int answer(const std::string& head, const std::string& body) {
    std::string all = head +
                      "Content-Type: text/html; charset=utf-8\r\n"
                      "Cache-Control: no-store\r\n\r\n" +
                      body;
    if (std::fwrite(all.data(), 1, all.size(), stdout) != all.size() || std::fflush(stdout) != 0)
        return 1;
    return 0;
}

int errorPage(const char* status, const std::string& message) {
    std::string body = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                       htmlEscape(status) + "</title></head>\n<body><p>" + htmlEscape(message) +
                       "</p></body></html>\n";
    return answer(std::string("Status: ") + status + "\r\n", body);
}

// CONTENT_LENGTH as a number; false when it is absent or not decimal.
bool contentLength(size_t& n) {
    std::string text = env("CONTENT_LENGTH");
    if (text.empty() || text.size() > 9) return false;
    n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + size_t(c - '0');
    }
    return true;
}

bool readBody(size_t n, std::string& body) {
    body.assign(n, '\0');
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(0, body.data() + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

}  // namespace

int main() {
    if (env("REQUEST_METHOD") != "POST")
        return errorPage("405 Method Not Allowed", "Forms are sent with POST.");
    const std::string user = env("REMOTE_USER");
    if (user.empty()) return errorPage("403 Forbidden", "No logged-in user.");
    const std::string type = env("CONTENT_TYPE");
    if (!type.empty() && type.rfind("application/x-www-form-urlencoded", 0) != 0)
        return errorPage("415 Unsupported Media Type", "Only plain form posts are accepted.");
    size_t n = 0;
    if (!contentLength(n)) return errorPage("411 Length Required", "The form has no length.");
    if (n > cgi::kBodyMax) return errorPage("413 Content Too Large", "The form is too long.");
    std::string body;
    if (!readBody(n, body)) return errorPage("400 Bad Request", "The form arrived incomplete.");
    // A page of another site must not post as the logged-in operator.
    std::string site;
    if (!cgi::sameSite(env("HTTP_ORIGIN"), env("HTTP_REFERER"), env("HTTP_HOST"), site))
        return errorPage("403 Forbidden", "Refused: the form was sent from another site (" + site +
                                              ") than this chassis' own address.");

    std::string text, reply;
    switch (cgi::buildForward(body, user, text)) {
        case cgi::Build::Ok:
            break;
        case cgi::Build::NoUser:
            return errorPage("403 Forbidden", "No logged-in user.");
        case cgi::Build::TooLong:
            return errorPage("413 Content Too Large", "The form is too long.");
    }
    // The web server closes a post with a field over its limit without a
    // word: say which field it is instead.
    std::string field;
    size_t limit = 0;
    if (cgi::fieldTooLong(text, field, limit))
        return errorPage("413 Content Too Large",
                         "The field \"" + field.substr(0, 60) + "\" is too long: at most " +
                             std::to_string(limit) + " characters are accepted.");
    switch (cgi::forwardPost(text, cgi::kRequestPort, cgi::kReplyWait, reply)) {
        case cgi::Forward::Reply:
            break;
        case cgi::Forward::NoReply:
            return errorPage("403 Forbidden",
                             "The web server refused the request: it does not know the "
                             "logged-in account, or does not take this form.");
        case cgi::Forward::NoAnswer:
            return errorPage("502 Bad Gateway",
                             "No answer from the web server: it is not running or is busy. "
                             "Try again later.");
        case cgi::Forward::Foreign:
            return errorPage("502 Bad Gateway",
                             "Not sent: the web server's port is held by a program that is not "
                             "the chassis' own.");
    }
    // Only for the name the pages show; the request server never reads it.
    std::string head = "Set-Cookie: zelv_user=" + text.substr(9, text.find('&') - 9) +
                       "; Path=/; SameSite=Strict\r\n";
    std::string page = cgi::replyPage(reply);
    if (!page.empty()) head = "Status: 303 See Other\r\nLocation: " + page + "\r\n" + head;
    return answer(head, reply);
}
