// wget: fetches ftp://HOST/PATH from the root's FTP tree.
#include "roles.h"

namespace standin {

int wget(const Args&) {
    return fail("wget", "not built yet");
}

}  // namespace standin
