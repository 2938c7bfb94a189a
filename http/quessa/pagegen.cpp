// Page files: creating a page from its descriptor, copying templates into
// it, finishing it, and the chassis banner. A page is written under a
// temporary name beside it and renamed over its name when it is closed,
// so the outside HTTP server never serves a page half-written.
#include "pagegen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "html_escape.h"
#include "httpd.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/root.h"

namespace {

constexpr mode_t kPageMode = 0774;
constexpr size_t kCopyChunk = 256;
constexpr size_t kIdentityMax = 19;

std::mutex identityMutex;  // the chassis model and serial of the banner
// Never destroyed: page threads may still read them while exit handlers run.
std::string& chassis_model_name = *new std::string;
std::string& chassis_serial_number = *new std::string;

// A page being written, by its descriptor.
struct OpenPage {
    std::string tmp;   // where it is written
    std::string name;  // where it is put when it ends
};
std::mutex openMutex;  // the pages being written
// Never destroyed: page threads may still end a page while exit handlers run.
std::map<int, OpenPage>& openPages = *new std::map<int, OpenPage>;

// The temporary file of a page: ".NAME.XXXXXX" in the page's folder.
int createTemporary(const std::string& os, std::string* tmp) {
    const size_t slash = os.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string name = os.substr(0, base) + "." + os.substr(base) + ".XXXXXX";
    int fd = ::mkostemp(name.data(), O_APPEND | O_CLOEXEC);
    if (fd >= 0) *tmp = name;
    return fd;
}

bool putText(int fd, const std::string& text) {
    return text.empty() || plat::writeAll(fd, text.data(), text.size());
}

bool copyTemplate(const std::string& path, int fd) {
    return path.empty() || http_insertFile(path, fd) == fd;
}

}  // namespace

std::string http_webPath(const std::string& name) {
    return std::string(kWebRoot) + "/" + name;
}
std::string http_templatePath(const std::string& name) {
    return std::string(kWebRoot) + "/" + kTemplateDir + "/" + name;
}
std::string http_productPath(const std::string& name) {
    return std::string(kWebRoot) + "/" + kProductDir + "/" + name;
}

std::string esc(const std::string& text) {
    return htmlEscape(text);
}

void http_put(PageOut& out, const char* fmt, ...) {
    char small[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) {
        out.failed = true;
        return;
    }
    if (size_t(n) < sizeof small) {
        if (!plat::writeAll(out.fd, small, size_t(n))) out.failed = true;
        return;
    }
    std::string big(size_t(n) + 1, '\0');
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    if (!plat::writeAll(out.fd, big.data(), size_t(n))) out.failed = true;
}

int http_insertFile(const std::string& path, int fd) {
    if (path.empty() || fd == -1) return -1;
    const std::string os = plat::rootPath(path);
    struct stat st;
    if (::stat(os.c_str(), &st) != 0) return -1;
    plat::Fd in(::open(os.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) {
        std::fprintf(stderr, "ERROR: Failed to open %s, errno %d\n", path.c_str(), errno);
        return -1;
    }
    if (::lseek(in.get(), 0, SEEK_SET) != 0) return -1;
    char buf[kCopyChunk];
    for (;;) {
        ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) return fd;
        if (!plat::writeAll(fd, buf, size_t(n))) return -1;
    }
}

int http_prepPage(const HttpPage& page) {
    if (page.outPath.empty()) return -1;
    const std::string os = plat::rootPath(page.outPath);
    std::string tmp;
    int fd = createTemporary(os, &tmp);
    if (fd < 0) return -1;
    {
        std::lock_guard<std::mutex> g(openMutex);
        openPages[fd] = OpenPage{tmp, os};
    }
    // The mode is set on the file itself, whatever the process's mask.
    bool ok = ::fchmod(fd, kPageMode) == 0 && copyTemplate(page.headFile, fd);
    if (ok) {
        std::string body = page.bodyId.empty()
                               ? std::string("<body>\n")
                               : "<body id=\"" + esc(page.bodyId) +
                                     "\" onload=\"checkCookie();starttime();onloadTimeout();"
                                     "display_username();toCursorDefault();\">\n";
        ok = putText(fd, body) && copyTemplate(page.headerFile, fd) &&
             copyTemplate(page.formFile, fd) && putText(fd, page.inlineText) &&
             putText(fd, page.extraText) && copyTemplate(page.bannerFile, fd);
    }
    if (!ok) {
        // The start written so far stays as the page, as a missing template left it.
        http_endPage(fd);
        return -1;
    }
    return fd;
}

int http_endPage(int fd) {
    if (fd < 0) return -1;
    OpenPage page;
    {
        std::lock_guard<std::mutex> g(openMutex);
        auto it = openPages.find(fd);
        if (it != openPages.end()) {
            page = it->second;
            openPages.erase(it);
        }
    }
    const bool closed = ::close(fd) == 0;
    if (page.tmp.empty()) return closed ? 0 : -1;
    if (!closed || ::rename(page.tmp.c_str(), page.name.c_str()) != 0) {
        ::unlink(page.tmp.c_str());
        return -1;
    }
    return 0;
}

int http_closePage(const HttpPage& page, int fd) {
    if (fd == -1) return -1;
    if (!page.footerFile.empty() && http_insertFile(page.footerFile, fd) != fd) return -1;
    return 0;
}

void http_setChassisIdentity(const std::string* model, const std::string* serial) {
    std::lock_guard<std::mutex> g(identityMutex);
    if (model) chassis_model_name = model->substr(0, kIdentityMax);
    if (serial) chassis_serial_number = serial->substr(0, kIdentityMax);
}

std::string http_chassisModel() {
    std::lock_guard<std::mutex> g(identityMutex);
    return chassis_model_name;
}

std::string http_chassisSerial() {
    std::lock_guard<std::mutex> g(identityMutex);
    return chassis_serial_number;
}

int http_baseInformation(int fd) {
    if (fd == -1) return -1;
    std::string model, serial;
    {
        std::lock_guard<std::mutex> g(identityMutex);
        model = chassis_model_name;
        serial = chassis_serial_number;
    }
    if (model.empty() || serial.empty()) return 0;
    PageOut out{fd};
    http_put(out, "\t<table>\n");
    http_put(out,
             "\t\t<tr><td class=\"td_banner\">Chassis Model: "
             "%s&nbsp;&nbsp;|&nbsp;&nbsp;Serial: %s</td></tr>\n",
             esc(model).c_str(), esc(serial).c_str());
    http_put(out, "\t</table>\n");
    return out.failed ? -1 : 0;
}

PageLockHold::PageLockHold(int id, bool reuseHeld) : id_(id) {
    if (reuseHeld && http_pageLockHeld(id)) {
        held_ = true;
        return;
    }
    mine_ = held_ = http_pageLockTake(id) == 0;
}

PageLockHold::~PageLockHold() {
    if (mine_) http_pageLockGive(id_);
}
