// SPDX-License-Identifier: MIT
// When a share counts as gone, over the recording fake and every platform of
// the table (support/platform_variants.h): only a walk of the share database
// that can be trusted, not the code DORVUErrGet gives after the failed
// look-up (ENOENT, a device's own 0x1A00, none, or a stale 0x1404), makes
// it gone. A share the walks do not list loses its entries: a stored one is
// deleted, a new one set aside while the rest is stored. A share the walk
// lists, or one that walks cut short by a read error cannot vouch for, is
// "cannot tell": its stored entries stay, and a new entry in it fails the
// apply (466, 473) and changes nothing.
#include <cerrno>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/json_test_helpers.h"
#include "support/platform_variant_test.h"
#include "support/syslog_texts.h"
#include "support/test_support.h"
#include "support/three_share_device.h"

using namespace VELKIndexUtils;
using testsupport::ErrCodeVariant;
using testsupport::ExecVariant;
using testsupport::folderEntry;
using testsupport::listOf;
using testsupport::parseJson;
using testsupport::PlatformVariant;
using testsupport::rooted;
using threeshares::listOfPaths;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const uint32_t kBit = 0x20;

// docs, films and pics, in this walk order where the fake knows them, each
// with its bit set and real folders.
void layOutDevice(const std::vector<std::string>& known)
{
    threeshares::makeFolders({"/docs/a", "/docs/b", "/films/f", "/films/g", "/pics/p"});
    for (const std::string& share : known) {
        fakeplatform::addShare(share, threeshares::locationOf(share), kBit);
    }
}

void store(const Json::Value& list)
{
    testsupport::writeFile(testsupport::confPath(), list.toStyledString());
}

Json::Value storedList()
{
    return parseJson(testsupport::readFile(testsupport::confPath()));
}

// Walks of the share database before the first signal: the walks the apply
// made to check its lists, not the one of the share bits.
size_t walksBeforeTheSignals()
{
    size_t walks = 0;
    for (const std::string& event : testsupport::events()) {
        if (event.rfind("DORVUProcSignalByPidFile", 0) == 0) {
            break;
        }
        walks += event.rfind("VELKShareDBOpen", 0) == 0 ? 1 : 0;
    }
    return walks;
}

// The code DORVUErrGet gave right after the failed look-up of the share.
std::string codeAfterFailedLookUp(const std::string& share)
{
    const auto events = testsupport::events();
    for (size_t i = 0; i + 1 < events.size(); ++i) {
        if (events[i] == "VELKShareGet " + share + " -> -1") {
            return events[i + 1];
        }
    }
    return "no failed look-up of " + share;
}

int codeOf(ErrCodeVariant variant)
{
    switch (variant) {
        case ErrCodeVariant::Enoent: return ENOENT;
        case ErrCodeVariant::DeviceCode: return testsupport::kDeviceNoSuchShareCode;
        case ErrCodeVariant::NoCode: return 0;
        case ErrCodeVariant::StaleCode: return testsupport::kStaleErrorCode;
    }
    return -1;
}

std::string hex(int code)
{
    char text[16];
    snprintf(text, sizeof text, "%X", static_cast<unsigned>(code));
    return text;
}

// 466 and 473 for a new folder whose share cannot be told, with the code the
// platform gave.
std::vector<std::string> cannotTellLog(const std::string& path, ErrCodeVariant variant)
{
    const int code = codeOf(variant);
    const std::string reason =
        code == 0 ? "VELKShareGet gave no usable answer" : "VELKShareGet failed[" + hex(code) + "]";
    return {"indexutils:466 cannot check the folder of " + path + " now, reason=" + reason,
            "indexutils:473 IndexFolderActionConfSave failed."};
}

bool runsInto(const std::string& folder)
{
    for (const std::string& event : testsupport::eventsStartingWith({"DORVUExec "})) {
        if (event.find(folder) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> messagesNumbered(const std::vector<std::string>& lines)
{
    std::vector<std::string> found;
    for (const std::string& text : testsupport::syslogTexts()) {
        for (const std::string& line : lines) {
            if (text.rfind("indexutils:" + line + " ", 0) == 0) {
                found.push_back(text);
            }
        }
    }
    return found;
}

// A failed apply left everything as it was.
void expectNothingDone(const std::string& confBefore)
{
    EXPECT_EQ(testsupport::readFile(testsupport::confPath()), confBefore);
    EXPECT_THAT(
        testsupport::eventsStartingWith({"DORVUExec", "VELKShareSet", "DORVUProcSignalByPidFile"}),
        IsEmpty());
}

std::vector<PlatformVariant> rowsThatWait()
{
    return testsupport::platformVariantsOf(ExecVariant::WaitsZeroOnSuccess);
}

// ---- A deleted share, on every platform ----------------------------------

// films is deleted: the fake does not know it, and the walks do not list it.
class DeletedShareTest : public testsupport::PlatformVariantTest {
protected:
    void SetUp() override
    {
        PlatformVariantTest::SetUp();
        layOutDevice({"docs", "pics"});
    }
};

TEST_P(DeletedShareTest, ItsStoredEntryIsDeletedWithoutRuns)
{
    const Json::Value list = listOfPaths({"/docs/a", "/films/f", "/pics/p"});
    store(list);

    IndexFolderAction action;
    EXPECT_EQ(action.onApply(list, Json::Value(Json::arrayValue)), 0);

    EXPECT_EQ(storedList(), listOfPaths({"/docs/a", "/pics/p"}));
    EXPECT_EQ(action.deletedFolders, listOfPaths({"/films/f"}));
    EXPECT_FALSE(runsInto("/films/")) << "a share that is gone has no folder to run";
    EXPECT_EQ(codeAfterFailedLookUp("films"), "DORVUErrGet -> 0x" + hex(codeOf(platform().errCode)))
        << "the fake gives the row's code";
    EXPECT_EQ(walksBeforeTheSignals(), 2u) << "two walks that agree, and no more";
    EXPECT_THAT(messagesNumbered({"409", "466", "473"}), IsEmpty());
}

TEST_P(DeletedShareTest, ItsNewEntryIsSetAsideAndTheRestStored)
{
    store(listOfPaths({"/docs/a", "/pics/p"}));

    IndexFolderAction action;
    EXPECT_EQ(action.onApply(listOfPaths({"/docs/a", "/films/g", "/pics/p", "/docs/b"}),
                             listOfPaths({"/films/g", "/docs/b"})),
              0);

    EXPECT_EQ(storedList(), listOfPaths({"/docs/a", "/pics/p", "/docs/b"}));
    EXPECT_EQ(action.addedFolders, listOfPaths({"/docs/b"}));
    const auto runs = testsupport::eventsStartingWith({"DORVUExec "});
    const auto docsB = fakeplatform::reindexEvents(threeshares::diskPathOf("/docs/b"));
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(runs.begin(), runs.begin() + 2), docsB);
    EXPECT_FALSE(runsInto("/films/"));
    EXPECT_EQ(walksBeforeTheSignals(), 2u);
    EXPECT_THAT(messagesNumbered({"409", "466", "473"}), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Platforms, DeletedShareTest,
                         ::testing::ValuesIn(testsupport::platformVariants()),
                         testsupport::PlatformVariantName());

// ---- A share the walk lists, whose look-up fails -------------------------

class ListedShareTest : public testsupport::PlatformVariantTest {
protected:
    void SetUp() override
    {
        PlatformVariantTest::SetUp();
        layOutDevice({"docs", "films", "pics"});
        fakeplatform::failShareGet("films");
    }
};

TEST_P(ListedShareTest, KeepsItsStoredEntryAfterOneWalk)
{
    store(listOfPaths({"/docs/a", "/films/f"}));

    IndexFolderAction action;
    EXPECT_EQ(
        action.onApply(listOfPaths({"/docs/a", "/films/f", "/docs/b"}), listOfPaths({"/docs/b"})),
        0);

    EXPECT_EQ(storedList(), listOfPaths({"/docs/a", "/films/f", "/docs/b"}));
    EXPECT_EQ(walksBeforeTheSignals(), 1u) << "the first walk lists films: nothing to confirm";
    EXPECT_THAT(messagesNumbered({"409", "466", "473"}), IsEmpty());
}

TEST_P(ListedShareTest, FailsAnApplyThatAddsAFolderInIt)
{
    store(listOfPaths({"/docs/a"}));
    const std::string before = testsupport::readFile(testsupport::confPath());

    IndexFolderAction action;
    EXPECT_EQ(action.onApply(listOfPaths({"/docs/a", "/films/g"}), listOfPaths({"/films/g"})), 1);

    EXPECT_EQ(testsupport::syslogTexts(), cannotTellLog("/films/g", platform().errCode));
    expectNothingDone(before);
}

INSTANTIATE_TEST_SUITE_P(ErrorCodes, ListedShareTest, ::testing::ValuesIn(rowsThatWait()),
                         testsupport::PlatformVariantName());

// ---- Walks cut short by a read error -------------------------------------

struct CutCase {
    const char* name;
    std::vector<std::string> known;  // the shares the fake knows, in walk order
    bool filmsFails;                 // films is known, and its look-up fails
    size_t cutAfter;                 // records before the cursor fails
    size_t firstCutWalk;
    size_t lastCutWalk;              // 0: every walk from firstCutWalk on
    std::vector<std::string> order;  // the list's shares, in this order
};

const CutCase kCutCases[] = {
    // The first walk breaks after docs; the second one lists films, and
    // the walks disagree.
    {"FirstWalkCutAfterDocs", {"docs", "films", "pics"}, true, 1, 1, 1, {"docs", "films", "pics"}},
    // films is gone, but the second walk breaks after docs: it does not
    // vouch for the first.
    {"SecondWalkCutAfterDocs", {"docs", "pics"}, false, 1, 2, 2, {"docs", "films", "pics"}},
    // Every walk breaks after docs, but pics, which the service gave, is
    // not in it.
    {"EveryWalkCutBeforeAShareGiven",
     {"docs", "films", "pics"},
     true,
     1,
     1,
     0,
     {"pics", "docs", "films"}},
    // Every walk breaks at its first step: no share at all.
    {"EveryWalkCutAtOnce", {"docs", "films", "pics"}, true, 0, 1, 0, {"docs", "films", "pics"}},
};

void PrintTo(const CutCase& cut, std::ostream* out)
{
    *out << cut.name;
}

class CutWalkTest : public testsupport::FakePlatformTest,
                    public ::testing::WithParamInterface<std::tuple<CutCase, PlatformVariant>> {
protected:
    void SetUp() override
    {
        FakePlatformTest::SetUp();
        fakeplatform::usePlatform(std::get<1>(GetParam()));
        layOutDevice(cut().known);
        if (cut().filmsFails) {
            fakeplatform::failShareGet("films");
        }
        fakeplatform::cutWalks(cut().cutAfter, cut().firstCutWalk, cut().lastCutWalk);
    }

    const CutCase& cut() const { return std::get<0>(GetParam()); }

    // The case's shares in its order, films with the given folder.
    Json::Value listWith(const std::string& filmsFolder) const
    {
        std::vector<std::string> paths;
        for (const std::string& share : cut().order) {
            paths.push_back(share == "films" ? filmsFolder
                                             : "/" + share + (share == "docs" ? "/a" : "/p"));
        }
        return listOfPaths(paths);
    }
};

TEST_P(CutWalkTest, KeepsTheStoredEntryOfAShareAfterTheBreak)
{
    const Json::Value list = listWith("/films/f");
    store(list);

    IndexFolderAction action;
    EXPECT_EQ(action.onApply(list, Json::Value(Json::arrayValue)), 0);

    EXPECT_EQ(storedList(), list);
    EXPECT_THAT(action.deletedFolders, IsEmpty());
    EXPECT_THAT(messagesNumbered({"466", "473"}), IsEmpty());
}

TEST_P(CutWalkTest, FailsAnApplyThatAddsAFolderInAShareAfterTheBreak)
{
    Json::Value before(Json::arrayValue);
    for (const Json::Value& entry : listWith("/films/g")) {
        if (entry["path"].asString() != "/films/g") {
            before.append(entry);
        }
    }
    store(before);
    const std::string confBefore = testsupport::readFile(testsupport::confPath());

    IndexFolderAction action;
    EXPECT_EQ(action.onApply(listWith("/films/g"), listOfPaths({"/films/g"})), 1);

    EXPECT_EQ(testsupport::syslogTexts(),
              cannotTellLog("/films/g", std::get<1>(GetParam()).errCode));
    expectNothingDone(confBefore);
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutWalkTest,
                         ::testing::Combine(::testing::ValuesIn(kCutCases),
                                            ::testing::ValuesIn(rowsThatWait())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).testName;
                         });

}  // namespace
