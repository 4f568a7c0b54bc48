// SPDX-License-Identifier: MIT
#include "private_sandbox_mount.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

#include "support/test_support.h"

namespace applyproof {

// Enters a new mount namespace, then covers the sandbox root with a tmpfs; the first step to fail
// records its reason and leaves mounted_ false, so the destructor unmounts nothing.
PrivateSandboxMount::PrivateSandboxMount()
{
    const std::string root = testsupport::sandboxRoot();
    testsupport::makeDirs(root);
    if (unshare(CLONE_NEWNS) != 0) {
        whyNot_ = std::string("no mount namespace: ") + strerror(errno);
        return;
    }
    // Mounts made here must not reach the machine's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        whyNot_ = std::string("cannot make mounts private: ") + strerror(errno);
        return;
    }
    if (mount("tmpfs", root.c_str(), "tmpfs", 0, "size=512m,mode=0755") != 0) {
        whyNot_ = std::string("no tmpfs: ") + strerror(errno);
        return;
    }
    mounted_ = true;
}

PrivateSandboxMount::~PrivateSandboxMount()
{
    if (mounted_) {
        // MNT_DETACH succeeds even while files there are open, where a plain unmount fails with
        // EBUSY; the process stays in its new namespace.
        umount2(testsupport::sandboxRoot().c_str(), MNT_DETACH);
    }
}

}  // namespace applyproof
