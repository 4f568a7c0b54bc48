// SPDX-License-Identifier: MIT
// The sandbox on a fresh tmpfs that only this process and the children it
// starts afterwards see (a mount namespace of its own): syncs cost nothing
// there, so proofs that run thousands of applies stay quick, and the build's
// sandbox on disk is left as it was. Where mounting is not allowed the
// sandbox stays on disk and everything still works, only slower.
#ifndef VELK_RELIABILITY_PRIVATE_SANDBOX_MOUNT_H
#define VELK_RELIABILITY_PRIVATE_SANDBOX_MOUNT_H

#include <string>

namespace applyproof {

class PrivateSandboxMount {
public:
    // Mounts; create it before any child that must see the mount.
    PrivateSandboxMount();
    // Unmounts: the sandbox on disk shows again.
    ~PrivateSandboxMount();
    PrivateSandboxMount(const PrivateSandboxMount&) = delete;
    PrivateSandboxMount& operator=(const PrivateSandboxMount&) = delete;

    bool mounted() const { return mounted_; }
    // Why the sandbox stayed on disk; empty when mounted.
    const std::string& whyNot() const { return whyNot_; }

private:
    bool mounted_ = false;
    std::string whyNot_;
};

}  // namespace applyproof

#endif  // VELK_RELIABILITY_PRIVATE_SANDBOX_MOUNT_H
