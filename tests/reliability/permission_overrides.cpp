// SPDX-License-Identifier: MIT
#include "permission_overrides.h"

#include <linux/capability.h>
#include <initializer_list>
#include <sys/syscall.h>
#include <unistd.h>

namespace reliability {

// Reads the process's capability sets, clears two bits in each and writes them back, leaving other
// capabilities as they were; either system call failing gives false.
bool dropPermissionOverrides()
{
    if (geteuid() != 0) {
        return true;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        // Each set is split into 32-bit words: CAP_DAC_READ_SEARCH, number 2, is bit 2 of word 0.
        const unsigned mask = ~(1u << (capability % 32));
        data[capability / 32].effective &= mask;
        data[capability / 32].permitted &= mask;
        data[capability / 32].inheritable &= mask;
    }
    return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace reliability
