// SPDX-License-Identifier: MIT
// A real apply over the host stand-in of the platform: real folders, files
// and links in the sandbox, the stand-in's share database, the recording
// indexer script and two daemon processes that receive real signals.
#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/host_device.h"
#include "support/indexer_runs.h"
#include "support/json_test_helpers.h"
#include "support/sandbox_test.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::listOf;
using testsupport::operator+;
using testsupport::parseJson;
using testsupport::reindexRuns;
using testsupport::rooted;
using testsupport::folderEntry;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Every signal the daemon took before a marker signal sent now. A signal the
// library sent earlier is pending or taken by the time the marker is sent,
// and of pending signals the lower number is taken first, so nothing the
// library sent can come after the marker (SIGWINCH, 28).
std::vector<int> signalsBeforeMarker(const testsupport::RecordingDaemon& daemon)
{
    kill(daemon.pid(), SIGWINCH);
    std::vector<int> received = daemon.waitForSignals(1);
    while (std::find(received.begin(), received.end(), SIGWINCH) == received.end()) {
        const auto more = daemon.waitForSignals(received.size() + 1);
        if (more.size() == received.size()) {
            ADD_FAILURE() << "the marker signal never arrived";
            return received;
        }
        received = more;
    }
    received.erase(std::find(received.begin(), received.end(), SIGWINCH), received.end());
    return received;
}

// The device: the share "docs" in /vol1/docs with the folders a and b, a
// link into the share "films", a link to a folder of no share, and a
// regular file; the share "films" in /vol2/films with the folders f and g;
// the media share "Photo"; and the share "old", which holds no entry.
class ApplyHostTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        for (const char* dir : {"/vol1/docs/a", "/vol1/docs/b", "/vol2/films/f", "/vol2/films/g",
                                "/vol3/elsewhere", "/vol1/photo/p"}) {
            testsupport::makeDirs(rooted(dir));
        }
        ASSERT_EQ(symlink(rooted("/vol2/films/g").c_str(), rooted("/vol1/docs/link").c_str()), 0);
        ASSERT_EQ(symlink(rooted("/vol3/elsewhere").c_str(), rooted("/vol1/docs/outside").c_str()),
                  0);
        testsupport::writeFile(rooted("/vol1/docs/file"), "not a folder");
        testsupport::writeShareDB({{"docs", rooted("/vol1/docs"), 0x05},
                                   {"films", rooted("/vol2/films"), 0x20},
                                   {"Photo", rooted("/vol1/photo"), 0x00},
                                   {"old", rooted("/vol4/old"), 0x21}});
        testsupport::installRecordingIndexer();
        indexDaemon =
            std::make_unique<testsupport::RecordingDaemon>(testsupport::indexDaemonPidFile());
        mediaServer =
            std::make_unique<testsupport::RecordingDaemon>(testsupport::mediaServerPidFile());
    }

    void TearDown() override
    {
        indexDaemon.reset();
        mediaServer.reset();
    }

    static void store(const Json::Value& list)
    {
        testsupport::writeFile(testsupport::confPath(), list.toStyledString());
    }

    static Json::Value stored()
    {
        return parseJson(testsupport::readFile(testsupport::confPath()));
    }

    std::unique_ptr<testsupport::RecordingDaemon> indexDaemon;
    std::unique_ptr<testsupport::RecordingDaemon> mediaServer;
};

TEST_F(ApplyHostTest, AppliesAChangedListEndToEnd)
{
    store(listOf(folderEntry("/docs/a"), folderEntry("/films/f")));
    const Json::Value newList =
        listOf(folderEntry("/docs/a", true), folderEntry("/docs/link"), folderEntry("/docs/file"),
               folderEntry("/nosuch/x"), folderEntry("/docs/b"), folderEntry("/Photo/p"),
               folderEntry("/docs/outside"));
    const Json::Value changed =
        listOf(folderEntry("/docs/a", true), folderEntry("/docs/link"), folderEntry("/docs/file"),
               folderEntry("/docs/b"), folderEntry("/docs/outside"));

    IndexFolderAction action;
    EXPECT_EQ(action.onApply(newList, changed), 0);

    // The regular file, the unknown share and the link that leads out of
    // every share are left out of the stored list, and never run.
    EXPECT_EQ(stored(), listOf(folderEntry("/docs/a", true), folderEntry("/docs/link"),
                               folderEntry("/docs/b"), folderEntry("/Photo/p")));
    // Deleted first, then added, then updated; the link into another share
    // is handed over as the path inside its own share, not where it points.
    EXPECT_THAT(testsupport::indexerRuns(),
                ElementsAreArray(
                    reindexRuns(rooted("/vol2/films/f")) + reindexRuns(rooted("/vol1/docs/link")) +
                    reindexRuns(rooted("/vol1/docs/b")) + reindexRuns(rooted("/vol1/docs/a"))));
    EXPECT_EQ(testsupport::shareStatusInDB("docs"), 0x25u);
    EXPECT_EQ(testsupport::shareStatusInDB("films"), 0x00u);
    EXPECT_EQ(testsupport::shareStatusInDB("Photo"), 0x00u) << "a media share keeps its bit";
    EXPECT_EQ(testsupport::shareStatusInDB("old"), 0x01u);

    // Two sends each; two of the same number may arrive as one.
    const auto indexSignals = signalsBeforeMarker(*indexDaemon);
    const auto mediaSignals = signalsBeforeMarker(*mediaServer);
    EXPECT_THAT(indexSignals,
                ::testing::AnyOf(ElementsAre(SIGUSR2), ElementsAre(SIGUSR2, SIGUSR2)));
    EXPECT_THAT(mediaSignals,
                ::testing::AnyOf(ElementsAre(SIGCONT), ElementsAre(SIGCONT, SIGCONT)));
}

TEST_F(ApplyHostTest, AnEmptyListRemovesTheFileAndClearsTheBits)
{
    testsupport::writeShareDB(
        {{"docs", rooted("/vol1/docs"), 0x25}, {"films", rooted("/vol2/films"), 0x20}});
    store(listOf(folderEntry("/docs/a"), folderEntry("/films/f")));

    IndexFolderAction action;
    EXPECT_EQ(action.onApply(Json::Value(Json::arrayValue), Json::Value(Json::arrayValue)), 0);

    EXPECT_FALSE(testsupport::pathExists(testsupport::confPath()));
    EXPECT_THAT(testsupport::indexerRuns(), ElementsAreArray(reindexRuns(rooted("/vol1/docs/a")) +
                                                             reindexRuns(rooted("/vol2/films/f"))));
    EXPECT_EQ(testsupport::shareStatusInDB("docs"), 0x05u);
    EXPECT_EQ(testsupport::shareStatusInDB("films"), 0x00u);
    EXPECT_THAT(signalsBeforeMarker(*indexDaemon), ElementsAre(SIGUSR2));
    EXPECT_THAT(signalsBeforeMarker(*mediaServer), ElementsAre(SIGCONT));
}

TEST_F(ApplyHostTest, ASecondApplyOfTheSameListOnlySignals)
{
    const Json::Value list = listOf(folderEntry("/docs/a"), folderEntry("/docs/link"));
    IndexFolderAction action;
    ASSERT_EQ(action.onApply(list, list), 0);
    const auto firstRuns = testsupport::indexerRuns();
    const auto sharesAfterFirst = testsupport::readShareDB();
    signalsBeforeMarker(*indexDaemon);

    EXPECT_EQ(action.onApply(list, Json::Value(Json::arrayValue)), 0);

    EXPECT_EQ(testsupport::indexerRuns(), firstRuns);
    EXPECT_EQ(stored(), list);
    const auto sharesAfterSecond = testsupport::readShareDB();
    ASSERT_EQ(sharesAfterSecond.size(), sharesAfterFirst.size());
    for (size_t i = 0; i < sharesAfterFirst.size(); ++i) {
        EXPECT_EQ(sharesAfterSecond[i].status, sharesAfterFirst[i].status)
            << sharesAfterFirst[i].name;
    }
    EXPECT_THAT(signalsBeforeMarker(*indexDaemon),
                ::testing::AnyOf(ElementsAre(SIGUSR2), ElementsAre(SIGUSR2, SIGUSR2)));
}

TEST_F(ApplyHostTest, AFailedSaveChangesNothingAndSignalsNobody)
{
    testsupport::removeTree(testsupport::confDir());
    const Json::Value list = listOf(folderEntry("/docs/b"));

    IndexFolderAction action;
    EXPECT_EQ(action.onApply(list, list), 1);

    EXPECT_FALSE(testsupport::pathExists(testsupport::confDir()));
    EXPECT_THAT(testsupport::indexerRuns(), IsEmpty());
    EXPECT_EQ(testsupport::shareStatusInDB("docs"), 0x05u);
    EXPECT_THAT(signalsBeforeMarker(*indexDaemon), IsEmpty());
    EXPECT_THAT(signalsBeforeMarker(*mediaServer), IsEmpty());
}

}  // namespace
