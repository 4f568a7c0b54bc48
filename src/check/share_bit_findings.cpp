// SPDX-License-Identifier: MIT
#include "check/share_bit_findings.h"

#include <vector>

#include "apply/share_bits.h"
#include "check/finding.h"

namespace VELKIndexUtils {

void checkShareBits(const Json::Value& stored, Json::Value& findings)
{
    std::vector<ShareBitChange> changes;
    // When the walk fails, `changes` says nothing about the shares. Going on with it empty would
    // look the same as every share being in step, so the failure becomes a finding itself.
    if (!shareBitsOutOfStep(stored, changes)) {
        findings.append(makeFinding("shareDatabase"));
        return;
    }
    for (const ShareBitChange& change : changes) {
        Json::Value bit = makeFinding("shareBit");
        bit["share"] = change.share;
        bit["indexFolderBit"] = change.set;
        findings.append(bit);
    }
}

}  // namespace VELKIndexUtils
