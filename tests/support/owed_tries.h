// SPDX-License-Identifier: MIT
// The times of the failed tries that the queue of owed work keeps, moved as
// a clock would move them, for tests whose library runs in another process
// (the command): a try that is due "later" is made due now.
#ifndef VELK_TEST_OWED_TRIES_H
#define VELK_TEST_OWED_TRIES_H

#include <ctime>
#include <string>

namespace testsupport {

// Moves every failed try's time (its last try and its first failure) in the
// queue file at `queuePath` back by `seconds`, as if that much time had
// passed since. The file is rewritten in place; other lines stay as they
// are.
void moveOwedTriesBack(const std::string& queuePath, time_t seconds);

}  // namespace testsupport

#endif  // VELK_TEST_OWED_TRIES_H
