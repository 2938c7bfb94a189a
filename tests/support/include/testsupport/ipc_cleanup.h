// Removal of the System V objects a test made under its root, so that none
// outlives the test program. Both find the object by the key of
// ftok(keyFile, projectId) and do nothing when there is none.
#pragma once

#include <string>

namespace testsupport {

// Removes the message queue of this key.
void removeQueue(const std::string& keyFile, int projectId);
// Removes the shared-memory segment of this key.
void removeSegment(const std::string& keyFile, int projectId);

}  // namespace testsupport
