// Temporary chassis roots for the unit tests: a fresh folder under /tmp
// that goes with everything in it, and ZELV_ROOT pointed at a folder for a
// while, its value before given back afterwards.
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <optional>
#include <string>

namespace testsupport {

// The whole text of a host file, "" when it cannot be read.
std::string fileText(const std::string& hostPath);

// A folder /tmp/<tag>.XXXXXX made fresh, removed with its contents when the
// object ends in the process that made it (a forked child that exits leaves
// it to its parent). path() is empty when it could not be made.
class TempDir {
   public:
    explicit TempDir(const std::string& tag);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !dir_.empty(); }
    const std::string& path() const { return dir_; }
    // A board path under the folder: path() + boardPath.
    std::string path(const std::string& boardPath) const { return dir_ + boardPath; }
    // Makes each board path as a folder under this one (with its parents);
    // false when one cannot be made.
    bool makeDirs(std::initializer_list<const char*> boardPaths) const;

   private:
    std::string dir_;
    pid_t owner_;
};

// ZELV_ROOT set to a folder (or, for std::nullopt, unset) for the life of
// the guard; the value it had before (or its absence) comes back at the end.
class RootEnv {
   public:
    explicit RootEnv(const std::optional<std::string>& dir);
    ~RootEnv();
    RootEnv(const RootEnv&) = delete;
    RootEnv& operator=(const RootEnv&) = delete;

   private:
    std::optional<std::string> old_;
};

// A fresh root with ZELV_ROOT pointed at it and the given folders made
// under it. Check ok() before use.
class TempRoot {
   public:
    explicit TempRoot(const std::string& tag, std::initializer_list<const char*> dirs = {});

    bool ok() const { return ok_; }
    const std::string& dir() const { return dir_.path(); }
    std::string path(const std::string& boardPath) const { return dir_.path(boardPath); }
    bool makeDirs(std::initializer_list<const char*> boardPaths) const {
        return dir_.makeDirs(boardPaths);
    }

   private:
    TempDir dir_;  // removed after the environment is given back
    RootEnv env_;
    bool ok_;
};

}  // namespace testsupport
