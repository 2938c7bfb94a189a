// The outside HTTP server of the virtual chassis with the web server
// behind it: lighttpd under the root asks for a login of the chassis'
// accounts, serves the page templates, and its CGI program forwards form
// posts to port 4000 as the logged-in user; a headless browser logs in,
// submits a form and sees the reply.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "chassis.h"
#include "device/eeprom.h"
#include "harness.h"
#include "webpost.h"

namespace {

using namespace systest;

struct HttpAnswer {
    int status = 0;  // 0: no answer
    std::string head, body;
};

// One HTTP/1.0 request to 127.0.0.1:port; login is "user:password" or "".
HttpAnswer request(int port, const std::string& method, const std::string& target,
                   const std::string& login, const std::string& body = "",
                   const std::string& headers = "") {
    HttpAnswer a;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string req =
        method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (!login.empty()) req += "Authorization: Basic " + base64(login) + "\r\n";
    req += headers;
    if (method == "POST")
        req += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    std::string got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        ::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size())) {
        auto end = std::chrono::steady_clock::now() + 30000ms;
        for (;;) {
            auto left = std::chrono::duration_cast<Ms>(end - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
            char buf[1024];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
    }
    ::close(fd);
    size_t split = got.find("\r\n\r\n");
    if (got.rfind("HTTP/1.", 0) != 0 || split == std::string::npos) return a;
    a.status = std::atoi(got.c_str() + 9);
    a.head = got.substr(0, split);
    a.body = got.substr(split + 4);
    return a;
}

bool connects(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

class HttpdSysTest : public SystemTest {
   protected:
    void SetUp() override {
        SystemTest::SetUp();
        addPinctlKeyFile();
        addKeyFile(kHttpKeyFile);
    }
    void TearDown() override {
        SystemTest::TearDown();
        sem_unlink("/eepromsem");
    }
    void putUser(int row, const char* name, uint32_t perm) {
        unsigned char e[32] = {};
        std::memcpy(e, name, std::strlen(name));
        e[27] = uint8_t(perm);
        e[31] = 1;
        std::fstream f(eepromWindow(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(kSysDbBase + 724 + 32 * row);
        f.write(reinterpret_cast<const char*>(e), sizeof e);
    }
    void webLogin(const std::string& name, const std::string& password) {
        Proc& p = start(program("sim/httpd/httpd-passwd"), {"set", name});
        ASSERT_TRUE(send(p, password + "\n"));
        closeStdin(p);
        ASSERT_EQ(waitExit(p), 0) << err(p);
    }
    // A Morvessa unit with a read-only account, the server, a line-card
    // stand-in and the web server on port 4000.
    void startWebServer() {
        ASSERT_EQ(waitExit(start(program("sim/eeimage"), {eepromWindow(), "Morvessa"})), 0);
        putUser(5, "viewer", 4);
        ASSERT_EQ(waitExit(start(program("eeprom_service/eeinit"), {})), 0);
        addFile(kCommonDef, kSmallProductXml);
        installWebFiles();
        start(program("server/server"), {kCommonDef});
        ASSERT_TRUE(waitForLog("server started"));
        Proc& lc = start(program("tests/system/server_peer"), {"adcMod", "--pid-name", "--answer"});
        ASSERT_TRUE(waitForOutput(lc, "registered "));
        Proc& http = start(program("http/quessa/http-morv"), {});
        ASSERT_TRUE(waitUntil([] { return connects(4000); }, 10000ms)) << err(http);
    }
    // zelv-httpd on a free port; the port.
    int startHttpd() {
        Proc& p = start(program("sim/httpd/zelv-httpd"), {});
        EXPECT_TRUE(waitForLog("httpd ready at", 10000ms)) << err(p);
        std::string url = readFile(path("/var/run/httpd.url"));
        return std::atoi(url.c_str() + std::strlen("http://127.0.0.1:"));
    }
};

TEST_F(HttpdSysTest, PagesNeedALoginAndFormsReachTheWebServerAsTheLoggedInUser) {
    ASSERT_NO_FATAL_FAILURE(startWebServer());
    ASSERT_NO_FATAL_FAILURE(webLogin("admin", "adm-pw"));
    ASSERT_NO_FATAL_FAILURE(webLogin("viewer", "view-pw"));
    const int port = startHttpd();
    ASSERT_GT(port, 1023);

    // Every page asks for a login; a wrong password gets no page.
    EXPECT_EQ(request(port, "GET", "/template/status-banner.txt", "").status, 401);
    EXPECT_EQ(request(port, "GET", "/template/status-banner.txt", "admin:wrong").status, 401);
    HttpAnswer page = request(port, "GET", "/template/status-banner.txt", "viewer:view-pw");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, readFile(ZELV_SOURCE_DIR "/http/quessa/template/status-banner.txt"));
    EXPECT_EQ(request(port, "POST", "/cgi-bin/http-server", "", "source=gateway").status, 401);

    // A readback comes back with the server's answer.
    HttpAnswer r = request(port, "POST", "/cgi-bin/http-server", "viewer:view-pw",
                           "source=system-command&slot-id=0&command-name=Hostname"
                           "&Submit-System=Readback");
    EXPECT_EQ(r.status, 200) << r.head;
    const std::string head = "Hostname &nbsp;&nbsp;|&nbsp;&nbsp; ";
    ASSERT_EQ(r.body.rfind(head, 0), 0u) << r.body;
    EXPECT_NE(r.body.substr(head.size()), "NA");

    // The browser's "username" never counts: the read-only login stays read-only.
    r = request(port, "POST", "/cgi-bin/http-server", "viewer:view-pw",
                "username=admin&source=system-command&slot-id=0&command-name=Hostname"
                "&Submit-System=Set&cvalue=x&user%6Eame=admin");
    EXPECT_EQ(r.body, head + "Permission denied");

    // A page reply sends the frame to the page it refreshed.
    r = request(port, "POST", "/cgi-bin/http-server", "admin:adm-pw", "source=gateway");
    EXPECT_EQ(r.status, 303) << r.head;
    EXPECT_NE(r.head.find("\r\nLocation: /gateway-contents.html"), std::string::npos) << r.head;
    EXPECT_EQ(r.body, "reply&source=gateway");

    // A login that names no account of the user table is refused by the
    // web server; a post too long for it is refused before it is sent.
    webLogin("stranger", "str-pw");
    EXPECT_EQ(
        request(port, "POST", "/cgi-bin/http-server", "stranger:str-pw", "source=gateway").status,
        403);
    EXPECT_EQ(request(port, "POST", "/cgi-bin/http-server", "admin:adm-pw",
                      "source=gateway&pad=" + std::string(200, 'x'))
                  .status,
              413);
    EXPECT_EQ(request(port, "POST", "/cgi-bin/http-server", "admin:adm-pw",
                      "source=gateway&pad=" + std::string(2000, 'x'))
                  .status,
              413);
    EXPECT_EQ(request(port, "GET", "/cgi-bin/http-server", "admin:adm-pw").status, 405);
}

TEST_F(HttpdSysTest, AtItsStartTheLoginFileKeepsOnlyAccountsOfThePasswordDatabase) {
    ASSERT_NO_FATAL_FAILURE(webLogin("admin", "adm-pw"));
    ASSERT_NO_FATAL_FAILURE(webLogin("gone", "gone-pw"));
    // "gone" was removed from the password database while the root was down.
    addFile("/etc/passwd",
            "root:x:0:0:root:/root:/bin/sh\n"
            "admin:x:1000:0:Linux User,,,:/home/zelv:/bin/Zelv/clnt\n");
    const int port = startHttpd();
    EXPECT_EQ(request(port, "GET", "/template/status-banner.txt", "admin:adm-pw").status, 200);
    EXPECT_EQ(request(port, "GET", "/template/status-banner.txt", "gone:gone-pw").status, 401);
    const std::string logins = readFile(path("/etc/zelv/httpd.passwd"));
    EXPECT_EQ(logins.find("gone:"), std::string::npos) << logins;
    EXPECT_EQ(logins.rfind("admin:", 0), 0u) << logins;
}

TEST_F(HttpdSysTest, CrossSitePostsAreRefusedAndRefusalsSayWhy) {
    ASSERT_NO_FATAL_FAILURE(startWebServer());
    ASSERT_NO_FATAL_FAILURE(webLogin("admin", "adm-pw"));
    const int port = startHttpd();
    const std::string own = "http://127.0.0.1:" + std::to_string(port);
    struct Case {
        std::string headers;
        int status;
    };
    const Case cases[] = {
        {"Origin: http://elsewhere.example\r\n", 403},
        {"Origin: null\r\n", 403},
        {"Origin: http://127.0.0.1:1\r\n", 403},
        // Without an Origin the Referer tells the site.
        {"Referer: http://elsewhere.example/" + own + "/\r\n", 403},
        {"Origin: http://elsewhere.example\r\nReferer: " + own + "/gateway.html\r\n", 403},
        {"Origin: " + own + "\r\n", 303},
        {"Referer: " + own + "/gateway.html\r\n", 303},
        {"Origin: " + own + "\r\nReferer: http://elsewhere.example/\r\n", 303},
        // A script's post names no site at all.
        {"", 303},
    };
    for (const Case& c : cases) {
        HttpAnswer r = request(port, "POST", "/cgi-bin/http-server", "admin:adm-pw",
                               "source=gateway", c.headers);
        EXPECT_EQ(r.status, c.status) << c.headers << r.head;
        if (c.status == 403) {
            EXPECT_NE(r.body.find("sent from another site"), std::string::npos) << r.body;
        }
    }

    // A value longer than the web server takes is named, with its limit.
    HttpAnswer r = request(port, "POST", "/cgi-bin/http-server", "admin:adm-pw",
                           "source=slot-command&slot-id=1&command-name=Gain&Submit=Set&ifIndex=2"
                           "&cvalue2=" +
                               std::string(52, '7'));
    EXPECT_EQ(r.status, 413) << r.head;
    EXPECT_NE(r.body.find("The field &quot;cvalue2&quot; is too long: at most 51 characters"),
              std::string::npos)
        << r.body;

    // A login that the web server's user table does not know: the web
    // server closes the post without a reply, and the page says so.
    ASSERT_NO_FATAL_FAILURE(webLogin("stranger", "str-pw"));
    r = request(port, "POST", "/cgi-bin/http-server", "stranger:str-pw", "source=gateway");
    EXPECT_EQ(r.status, 403) << r.head;
    EXPECT_NE(r.body.find("The web server refused the request: it does not know the logged-in "
                          "account, or does not take this form."),
              std::string::npos)
        << r.body;
}

// The system command page's form of one attribute, in the installed
// templates, as the page writer lays it out.
std::string commandPage(const std::string& tpl) {
    return readFile(tpl + "/html-header.txt") +
           "<body id=\"system-command\" onload=\"checkCookie();starttime();onloadTimeout();"
           "display_username();toCursorDefault();\">\n" +
           readFile(tpl + "/system-header.txt") + readFile(tpl + "/system-command-banner.txt") +
           "\t<!-- START COMMAND BODY -->\n"
           "\t\t<form name=\"Hostname\" action=\"/cgi-bin/http-server\" method=\"post\" "
           "target=\"IPC-Response\" >\n"
           "\t\t<input type=\"hidden\" name=\"slot-id\" value=\"0\"/>\n"
           "\t\t<input type=\"hidden\" name=\"source\" value=\"system-command\"/>\n"
           "\t\t<input type=\"hidden\" name=\"command-name\" value=\"Hostname\" />\n"
           "\t\t<table class=\"halfwidth_table\" ><tr>\n"
           "\t\t<td class=\"td_subject\">Hostname</td>\n"
           "\t\t<td ><input type=\"text\" name=\"command-value\" size=\"30\" "
           "maxlength=\"100\"/></td>\n"
           "\t\t<td></td>\n"
           "\t\t<td><input type=\"submit\" value=\"Readback\" name=\"Submit-System\"/></td>\n"
           "\t\t</tr></table>\n\t\t</form>\n" +
           readFile(tpl + "/system-response.txt") + readFile(tpl + "/system-footer.txt");
}

// The chassis as the launcher runs it, in its own namespaces where it can:
// the printed web address opens from outside the chassis (this test's
// network), in a browser too.
class WebAddressTest : public ChassisTest {};

// The address the launcher printed, or "".
std::string printedAddress(const std::string& out) {
    const std::string head = "  web pages:      ";
    size_t at = out.find(head);
    if (at == std::string::npos) return "";
    at += head.size();
    return out.substr(at, out.find('\n', at) - at);
}

TEST_F(WebAddressTest, ABrowserOutsideTheChassisLogsInAtThePrintedAddressAndSeesAReply) {
    const std::string script = ZELV_SOURCE_DIR "/tests/browser/form_login.mjs";
    ASSERT_EQ(::access(ZELV_SOURCE_DIR "/tests/browser/node_modules/playwright-core", F_OK), 0)
        << "playwright-core is missing: run scripts/setup";
    ASSERT_EQ(::access("/usr/bin/chromium", X_OK), 0) << "chromium is missing: run scripts/setup";
    const std::string password = "Web-pw.42";
    Proc& l = startChassis(kMorvessa, true, {}, {}, {{"ZELV_ADMIN_PASSWORD", password}});
    ASSERT_FALSE(HasFailure());
    const std::string url = printedAddress(out(l));
    const std::string prefix = "http://127.0.0.1:";
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << out(l);
    const int port = std::atoi(url.c_str() + prefix.size());
    ASSERT_GT(port, 0) << url;

    // Reached from here, outside the chassis' network.
    EXPECT_EQ(request(port, "GET", "/template/status-banner.txt", "").status, 401);
    HttpAnswer page = request(port, "GET", "/template/status-banner.txt", "admin:" + password);
    EXPECT_EQ(page.status, 200) << page.head;
    EXPECT_EQ(page.body, readFile(ZELV_SOURCE_DIR "/http/quessa/template/status-banner.txt"));

    addFile("/var/www/html/product/command-form.html", commandPage(path("/var/www/html/template")));
    addDir("/home");
    Proc& b = start("/usr/bin/node",
                    {script, url, "/product/command-form.html", "admin", password,
                     path("/home/chromium"), "Hostname"},
                    {{"HOME", path("/home")}});
    ASSERT_EQ(waitExit(b, 90000ms), 0) << out(b) << err(b);
    const std::string head = "reply: Hostname | ";
    const std::string said = out(b);
    ASSERT_EQ(said.rfind(head, 0), 0u) << said;
    EXPECT_NE(said.substr(head.size()), "NA\n");
}

TEST_F(HttpdSysTest, AFormWithoutTheWebServerGetsAClearError) {
    ASSERT_NO_FATAL_FAILURE(webLogin("admin", "adm-pw"));
    const int port = startHttpd();
    HttpAnswer r = request(port, "POST", "/cgi-bin/http-server", "admin:adm-pw", "source=gateway");
    EXPECT_EQ(r.status, 502);
    EXPECT_NE(r.body.find("No answer from the web server"), std::string::npos) << r.body;
}

}  // namespace
