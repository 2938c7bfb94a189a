// The download command: a boot or rescue image fetched with wget from an
// FTP server, checked against its MD5 digest and installed under
// /mnt/images; the state file /tmp/download tells the other programs that
// a download runs and how the last one ended.
//
// The server runs as root in a world-writable /tmp: every file it makes
// there is removed first and created exclusively (0600, never through a
// link) before wget writes it, and the state file is replaced whole. The
// password reaches wget on its standard input only.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmdargs.h"
#include "device/md5.h"
#include "msg/cmdrun.h"
#include "msg/resptable.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/root.h"
#include "server.h"

int dnld_status = 0;

namespace {

constexpr const char* kInProgress = "Download in progress";
constexpr const char* kNoDownload = "No download";
constexpr const char* kDownloadFailed = "Download failed";
constexpr const char* kChecksumFailed = "Checksum failed";
constexpr const char* kValidateFailed = "Failed to validate image";
constexpr const char* kImageDir = "/mnt/images";
constexpr const char* kWget = "/usr/bin/wget wget";
constexpr int kWgetTimeoutSec = 30;
constexpr size_t kStateLineMax = 79;
constexpr size_t kSumLineMax = 99;
constexpr size_t kDigestLen = 32;

struct ImageKind {
    const char* download;   // in /tmp
    const char* checksum;   // in /tmp
    const char* installed;  // in /mnt/images
};
constexpr ImageKind kBootImage{"/tmp/vmlinux-initrd.img.bak", "/tmp/vmlinux-initrd.sum",
                               "/mnt/images/vmlinux-initrd.img"};
constexpr ImageKind kRescueImage{"/tmp/rescue.img.bak", "/tmp/rescue.sum",
                                 "/mnt/images/rescue.img"};

std::string hostPath(const char* boardPath) {
    return plat::rootPath(boardPath);
}

void writeState(const char* text) {
    if (!plat::writeFileAtomic(hostPath(kDownloadFlagPath), text, std::strlen(text), 0644))
        plat::logMsg(LOG_ERR, "cannot write %s, errno %d", kDownloadFlagPath, errno);
}

// Printable characters only: no control character reaches wget's
// arguments, its standard input or the URL.
bool printable(const char* text) {
    for (const char* s = text; *s; s++)
        if (static_cast<unsigned char>(*s) < ' ' || static_cast<unsigned char>(*s) == 0x7f)
            return false;
    return *text != '\0';
}

// A host of the URL: no user part, port-less path or query hidden in it.
bool plainHost(const char* host) {
    return printable(host) && !std::strpbrk(host, "/@?#\\");
}

// Removes the file and makes it anew, empty and root-only; false when it
// cannot be made (something else holds the name).
bool freshFile(const char* boardPath) {
    std::string path = hostPath(boardPath);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    plat::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return bool(fd);
}

// wget of ftp://host/path into the file, the password on its input.
bool fetch(const char* user, const char* password, const char* host, const std::string& path,
           const char* target) {
    if (!freshFile(target)) {
        plat::logMsg(LOG_ERR, "cannot create %s, errno %d", target, errno);
        return false;
    }
    std::string line = std::string(kWget) + " --timeout=" + std::to_string(kWgetTimeoutSec) +
                       " --tries=1 --user=" + user + " --ask-password -O " + target + " ftp://" +
                       host + "/" + path;
    std::string input = std::string(password) + "\n";
    int rc = exec_sh_input_session(line.c_str(), int(line.size()), input);
    explicit_bzero(input.data(), input.size());
    return rc == 0;
}

bool hexDigest(const std::string& s) {
    if (s.size() != kDigestLen) return false;
    for (unsigned char c : s)
        if (!std::isxdigit(c)) return false;
    return true;
}

// The first line of the checksum file, without its line feed; false when
// the file cannot be opened.
bool readSumLine(const char* boardPath, std::string& line) {
    FILE* f = std::fopen(hostPath(boardPath).c_str(), "re");
    if (!f) return false;
    char buf[kSumLineMax + 1] = {};
    if (!std::fgets(buf, sizeof buf, f)) buf[0] = '\0';
    std::fclose(f);
    line = buf;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return true;
}

// Moves the image beside its installed name, makes it durable, then
// renames it into place: a power loss leaves the old image or the new one.
bool install(const ImageKind& kind) {
    std::string temp = std::string(kind.installed) + ".new";
    ::unlink(hostPath(temp.c_str()).c_str());
    std::string line = std::string("/bin/mv mv -f ") + kind.download + " " + temp;
    if (exec_sh_command(line.c_str(), int(line.size()), 0) != 0) return false;
    plat::Fd fd(::open(hostPath(temp.c_str()).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    plat::Fd dir(::open(hostPath(kImageDir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0 ||
        ::rename(hostPath(temp.c_str()).c_str(), hostPath(kind.installed).c_str()) != 0 || !dir ||
        ::fsync(dir.get()) != 0) {
        plat::logMsg(LOG_ERR, "cannot install %s, errno %d", kind.installed, errno);
        ::unlink(hostPath(temp.c_str()).c_str());
        return false;
    }
    return true;
}

void removeFile(const char* boardPath) {
    ::unlink(hostPath(boardPath).c_str());
}

int finish(const ImageKind* kind, const char* outcome, char* reply) {
    setReply(reply, outcome);
    writeState(outcome);
    bool ok = std::strcmp(outcome, kAnsSuccessful) == 0;
    dnld_status = ok ? 0 : 2;
    if (kind) {
        removeFile(kind->download);
        removeFile(kind->checksum);
    }
    ::sync();
    return 0;
}

int stateQuery(char* reply) {
    std::string line;
    if (readSumLine(kDownloadFlagPath, line) && !line.empty()) {
        setReply(reply, line.substr(0, kStateLineMax).c_str());
        return 0;
    }
    setReply(reply, dnld_status == 2 ? kDownloadFailed : kNoDownload);
    return 0;
}

}  // namespace

void downloadStartup() {
    std::string line;
    if (readSumLine(kDownloadFlagPath, line) && line == kInProgress) {
        // The download ended with the server that ran it.
        plat::logMsg(LOG_WARNING, "a download was interrupted; state set to \"%s\"",
                     kDownloadFailed);
        writeState(kDownloadFailed);
    }
}

int doDownload(const char* arg, char* reply) {
    CmdArgs a;
    splitCmdArg(arg, a);
    if (a.count == 0) return stateQuery(reply);
    if (a.count < 4) return finish(nullptr, kAnsCommandFailed, reply);
    const char *user = a.word[0], *password = a.word[1], *host = a.word[2];
    char* pathWord = a.word[3];
    if (a.count == 4) dropLineFeed(pathWord);
    if (a.count > 4) dropLineFeed(a.word[4]);
    if (!printable(user) || !printable(password) || !plainHost(host) || !printable(pathWord)) {
        plat::logMsg(LOG_WARNING, "download refused: a word holds a control character");
        return finish(nullptr, kAnsCommandFailed, reply);
    }
    dnld_status = 1;
    setReply(reply, kInProgress);
    writeState(kInProgress);
    const ImageKind& kind =
        a.count > 4 && strcasestr(a.word[4], "rescue") ? kRescueImage : kBootImage;

    std::string path = pathWord;
    if (!fetch(user, password, host, path, kind.download))
        return finish(&kind, kAnsCommandFailed, reply);
    std::string sumPath = path;
    size_t img = sumPath.find(".img");
    if (img != std::string::npos) sumPath.replace(img, 4, ".sum");
    if (!fetch(user, password, host, sumPath, kind.checksum))
        return finish(&kind, kAnsCommandFailed, reply);

    auto digest = md5OfFile(hostPath(kind.download));
    std::string line;
    if (!digest || !readSumLine(kind.checksum, line) ||
        ::unlink(hostPath(kind.checksum).c_str()) != 0)
        return finish(&kind, kValidateFailed, reply);
    ::sync();
    // The line must hold the digest alone: 32 hexadecimal digits, any case.
    if (!hexDigest(line) || !hexDigest(*digest) || strcasecmp(line.c_str(), digest->c_str()) != 0)
        return finish(&kind, kChecksumFailed, reply);
    if (!install(kind)) return finish(&kind, kAnsCommandFailed, reply);
    return finish(&kind, kAnsSuccessful, reply);
}
