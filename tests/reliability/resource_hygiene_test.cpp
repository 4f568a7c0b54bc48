// SPDX-License-Identifier: MIT
// Resource hygiene of the apply over the host stand-in: a thousand applies,
// each running the indexer tool, signalling two daemons and walking the
// share database, leave the process with the descriptors it had and no
// child that was not reaped; and the indexer tool, a program of its own,
// inherits no descriptor of the library.
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/child_process.h"
#include "support/host_device.h"
#include "support/json_test_helpers.h"
#include "support/sandbox_test.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::rooted;

namespace {

constexpr int kApplies = 1000;

void installIndexer(const std::string& script)
{
    const std::string path = testsupport::indexerToolPath();
    testsupport::writeFile(path, script);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

class ResourceHygieneTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        for (const char* folder : {"/vol1/docs/a", "/vol1/docs/b", "/vol1/media/m"}) {
            testsupport::makeDirs(rooted(folder));
        }
        testsupport::writeShareDB(
            {{"docs", rooted("/vol1/docs"), 0}, {"media", rooted("/vol1/media"), 0}});
    }

    // Two lists in turn: every apply adds or deletes /media/m, so each one
    // runs the indexer, stores the file, signals and walks the shares.
    void applyInTurn(IndexFolderAction& action, int i)
    {
        const Json::Value docs = testsupport::pathEntry("/docs/a");
        const Json::Value media = testsupport::pathEntry("/media/m");
        Json::Value list(Json::arrayValue);
        Json::Value changed(Json::arrayValue);
        list.append(docs);
        if (i % 2 == 1) {
            list.append(media);
            changed.append(media);
        }
        ASSERT_EQ(action.onApply(list, changed), 0) << "apply " << i;
    }
};

TEST_F(ResourceHygieneTest, ThousandAppliesLeakNoDescriptorAndNoChild)
{
    installIndexer("#!/bin/sh\nexit 0\n");
    testsupport::RecordingDaemon indexDaemon(testsupport::indexDaemonPidFile());
    testsupport::RecordingDaemon mediaServer(testsupport::mediaServerPidFile());
    IndexFolderAction action;
    applyInTurn(action, 0);
    const int descriptors = testsupport::openFdCount();

    for (int i = 1; i <= kApplies; ++i) {
        applyInTurn(action, i);
        if (HasFatalFailure()) {
            return;
        }
    }

    EXPECT_EQ(testsupport::openFdCount(), descriptors);
    EXPECT_FALSE(testsupport::hasUnreapedChild());
    // The last apply deleted /media/m: only docs holds an entry.
    EXPECT_EQ(testsupport::shareStatusInDB("docs"), 0x20u);
    EXPECT_EQ(testsupport::shareStatusInDB("media"), 0u);
    EXPECT_FALSE(indexDaemon.waitForSignals(1).empty());
}

TEST_F(ResourceHygieneTest, IndexerInheritsNoDescriptorOfTheLibrary)
{
    // The tool records what each of its descriptors leads to.
    const std::string log = rooted("/var/lib/velk/descriptors.log");
    installIndexer("#!/bin/sh\nfor fd in /proc/$$/fd/*; do readlink \"$fd\"; done >> '" + log +
                   "'\necho --- >> '" + log + "'\n");
    IndexFolderAction action;
    for (int i = 0; i < 4; ++i) {
        applyInTurn(action, i);
    }

    const std::string seen = testsupport::readFile(log);
    EXPECT_NE(seen.find("---"), std::string::npos) << "the indexer did not run";
    for (const char* private_file : {testsupport::kConfFileName, "shares.db"}) {
        EXPECT_EQ(seen.find(private_file), std::string::npos)
            << "the indexer inherited a descriptor of " << private_file << ":\n"
            << seen;
    }
}

}  // namespace
