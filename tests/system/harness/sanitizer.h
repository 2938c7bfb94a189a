// The sanitizer reports of the programs a test starts: while a test runs,
// every program started from it (directly, by the launcher or in a
// session) writes its AddressSanitizer, UBSan or ThreadSanitizer report to
// a file of the test's root instead of its standard error, where no test
// would see it; the fixture fails the test on any such file and shows it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace systest {

class SanitizerLogs {
   public:
    // Points the sanitizers' log_path of every program started from now on
    // at dir (made, open to the operator account of the sessions).
    void begin(const std::string& dir);
    // The environment as it was before begin.
    void end();
    // Every report written under dir: "file:\ntext" for each, "" for none.
    std::string reports() const;

   private:
    std::string dir_;
    std::vector<std::pair<std::string, std::string>> saved_;  // name, value ("\0" unset)
};

}  // namespace systest
