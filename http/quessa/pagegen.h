// Page files of the web interface: the page descriptor, the start and end
// of a page file, template copies, the chassis banner, the value and alarm
// formatting that every page writer uses, and the pattern of a writer.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "msg/defload.h"

inline constexpr const char* kTemplateDir = "template";
inline constexpr const char* kProductDir = "product";

// The board path "/var/www/html/<name>", ".../template/<name>" and
// ".../product/<name>".
std::string http_webPath(const std::string& name);
std::string http_templatePath(const std::string& name);
std::string http_productPath(const std::string& name);

// A page to write: an empty text or path leaves that piece out. Paths are
// board paths (see rootPath).
struct HttpPage {
    std::string outPath;
    std::string headFile;
    std::string bodyId;  // empty: a plain body tag
    std::string headerFile;
    std::string formFile;
    std::string inlineText;
    std::string bannerFile;
    std::string footerFile;
    std::string extraText;
};

// An open page file: every write that fails marks it failed.
struct PageOut {
    int fd = -1;
    bool failed = false;
};

// Creates the page (mode 0774) under a temporary name beside it and writes
// its start; the open descriptor, or -1 (a template copy that failed ends
// the page, whose start then stands under its name).
int http_prepPage(const HttpPage& page);
// Copies the footer when named; 0 or -1. The caller ends the page.
int http_closePage(const HttpPage& page, int fd);
// Closes a page that http_prepPage began and renames it over its name, so
// that a reader sees the earlier page or this one whole; 0, or -1 (the
// earlier page stays). Any other descriptor is only closed.
int http_endPage(int fd);
// Copies a template into the open page; fd, or -1.
int http_insertFile(const std::string& path, int fd);
// The chassis model and serial banner when both are known; 0, or -1 for
// descriptor -1.
int http_baseInformation(int fd);

// The chassis model name and serial number of the banner (at most 19
// characters each), learnt by the gateway contents page.
void http_setChassisIdentity(const std::string* model, const std::string* serial);
std::string http_chassisModel();
std::string http_chassisSerial();

// printf into the page; a failed write marks it failed.
void http_put(PageOut& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The text as it may stand in HTML (shortcut of htmlEscape for page code).
std::string esc(const std::string& text);

// The value text of an attribute: per channel from the card value cache or
// the server, with its unit (see valuefmt.cpp). values, when given, holds
// one entry of entrySize bytes per channel of the row and gets channel k's
// value in entry k - 1. 0, or -1 with
// "failed\n" in out.
int http_format_outputInterface(const AttrCli* row, char* out, size_t outSize, int slot, int system,
                                char* values = nullptr, size_t entrySize = 0);
std::string http_valueText(const AttrCli* row, int slot, int system, size_t outSize = 160);
// Whether a value text reads a value not given yet: a word "NA", or a
// version "NA-..." (the line-card daemon's answer while its module has not
// given the text).
bool http_valueNotGiven(const std::string& text);
// The class of an alarm value into cls; the icon's file name or nullptr.
const char* http_format_alarmOutput(const char* value, char* cls, size_t size);

// A writer's hold of its page lock, given back when it ends. With
// reuseHeld, a lock the calling thread already holds (a page request that
// writes the page itself) is used without a second wait and left held.
class PageLockHold {
   public:
    explicit PageLockHold(int id, bool reuseHeld = false);
    ~PageLockHold();
    PageLockHold(const PageLockHold&) = delete;
    PageLockHold& operator=(const PageLockHold&) = delete;
    bool held() const { return held_; }

   private:
    int id_;
    bool held_ = false;
    bool mine_ = false;
};
