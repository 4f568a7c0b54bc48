// SPDX-License-Identifier: MIT
// onApply over lists built from the input, with a stored file and share bits
// also taken from the input. Checked against a plain statement of the apply:
// what is stored, which runs of the indexer happen in which order (every one
// inside the shares), how the entries are classified, which share bits
// change, which signals are sent; that no journal is left; and that nothing
// throws, nothing is logged but one line (490) for each entry set aside
// because it leads out of the shares, and no share record is left
// unreleased.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>
#include <velk/indexutils.h>

#include "fake/recording_platform.h"
#include "fuzz_device.h"
#include "fuzz_input.h"
#include "fuzz_oracles.h"
#include "support/indexer_runs.h"
#include "support/json_test_helpers.h"
#include "support/reference_classification.h"
#include "support/test_support.h"

using fuzzoracle::require;

namespace {

constexpr uint32_t kIndexFolderBit = 0x20;

Json::Value keptEntries(const Json::Value& list)
{
    Json::Value kept(Json::arrayValue);
    if (list.isArray()) {
        for (const auto& element : list) {
            if (fuzzoracle::isKeptEntry(element)) {
                kept.append(element);
            }
        }
    }
    return kept;
}

// A folder's pair is owed once however often it is listed: the first list
// that names it (deleted, added, updated) has it.
void appendRuns(const Json::Value& entries, std::set<std::string>* owed,
                std::vector<std::string>* runs)
{
    std::string path;
    for (const auto& entry : entries) {
        if (!fuzzoracle::pathOf(entry, &path) || !fuzzoracle::isAcceptableSharePath(path)) {
            continue;
        }
        // The indexer is never pointed out of the shares, not even to forget
        // a folder.
        const std::string diskPath = fuzzoracle::diskPathOf(path);
        if (!diskPath.empty() && !fuzzoracle::leadsOutOfTheShares(diskPath) &&
            owed->insert(path).second) {
            const auto both = testsupport::reindexRuns(diskPath);
            runs->insert(runs->end(), both.begin(), both.end());
        }
    }
}

std::vector<std::string> expectedRuns(const testsupport::Classification& classified)
{
    std::vector<std::string> runs;
    std::set<std::string> owed;
    appendRuns(classified.deleted, &owed, &runs);
    appendRuns(classified.added, &owed, &runs);
    appendRuns(classified.updated, &owed, &runs);
    return runs;
}

// The paths of the entries of both lists that lead out of the shares, each
// once, the new list's first: each is named in one line.
std::vector<std::string> pathsLeadingOut(const Json::Value& newList, const Json::Value& changed)
{
    std::vector<std::string> paths;
    std::set<std::string> seen;
    for (const Json::Value* list : {&newList, &changed}) {
        if (!list->isArray()) {
            continue;
        }
        std::string path;
        for (const auto& element : *list) {
            if (!fuzzoracle::pathOf(element, &path) || !fuzzoracle::isAcceptableSharePath(path) ||
                !testsupport::survivesStorage(path)) {
                continue;
            }
            const std::string diskPath = fuzzoracle::diskPathOf(path);
            if (!diskPath.empty() && fuzzoracle::leadsOutOfTheShares(diskPath) &&
                seen.insert(path).second) {
                paths.push_back(path);
            }
        }
    }
    return paths;
}

void checkLog(const Json::Value& newList, const Json::Value& changed)
{
    const auto lines = testsupport::syslogLines();
    const auto leadingOut = pathsLeadingOut(newList, changed);
    require(lines.size() == leadingOut.size(),
            "wrong lines logged: " + (lines.empty() ? std::string("none") : lines[0].text));
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string named = "indexutils:490 " + leadingOut[i] +
                                  " is set aside: its folder leads out of the shares, to ";
        require(lines[i].text.rfind(named, 0) == 0, "wrong line logged: " + lines[i].text);
    }
}

void checkRunsStayInsideTheirShares(const std::vector<std::string>& runs)
{
    for (const auto& run : runs) {
        const std::string diskPath = testsupport::folderOfRun(run);
        require(!diskPath.empty(), "indexer run not of the form -D|-A <path> -P media: " + run);
        bool inside = false;
        for (const auto& share : fuzzdevice::shares()) {
            inside = inside || VELKIndexUtils::IsEqualOrSubPath(diskPath, share.location);
        }
        require(inside && !testsupport::hasDotComponent(diskPath),
                "indexer pointed outside the shares: " + diskPath);
    }
}

// Every apply brings every share's bit in step with the stored list.
void checkShareBits(const Json::Value& kept, const std::vector<uint32_t>& before)
{
    const auto& shares = fuzzdevice::shares();
    for (size_t i = 0; i < shares.size(); ++i) {
        uint32_t expected = before[i];
        if (!testsupport::isFixedShare(shares[i].name)) {
            bool holdsEntry = false;
            std::string path;
            for (const auto& entry : kept) {
                holdsEntry = holdsEntry || (fuzzoracle::pathOf(entry, &path) &&
                                            VELKIndexUtils::getShareName(path) == shares[i].name);
            }
            expected = holdsEntry ? (expected | kIndexFolderBit) : (expected & ~kIndexFolderBit);
        }
        require(fakeplatform::shareStatus(shares[i].name) == expected,
                "wrong status of share " + shares[i].name);
    }
}

void checkStoredFile(const Json::Value& kept)
{
    const bool exists = access(testsupport::confPath().c_str(), F_OK) == 0;
    if (kept.empty()) {
        require(!exists, "an empty list left the file in place");
        return;
    }
    require(exists, "the list was not stored");
    require(testsupport::readFile(testsupport::confPath()) == kept.toStyledString(),
            "the file does not hold the filtered new list");
    // Every stored path reads back as it was: the paths identify the
    // entries, and an entry whose path would not survive storage was
    // dropped. Other text reads back equal when it survives storage.
    const Json::Value readBack = VELKIndexUtils::IndexFolderConfOpen();
    require(readBack.isArray() && readBack.size() == kept.size(),
            "the stored list reads back torn");
    for (Json::ArrayIndex i = 0; i < kept.size(); ++i) {
        require(readBack[i]["path"] == kept[i]["path"], "a stored path reads back different");
    }
    if (testsupport::allTextSurvivesStorage(kept)) {
        require(readBack == kept, "the stored list reads back different");
    }
}

// A new list or changed entries that are not a list are refused: result 1,
// one message, and nothing stored, signalled, run or changed in any share.
void checkRefused(VELKIndexUtils::IndexFolderAction& action, const Json::Value& newList,
                  const Json::Value& changed)
{
    const std::string conf = testsupport::confPath();
    const bool existed = access(conf.c_str(), F_OK) == 0;
    const std::string before = existed ? testsupport::readFile(conf) : std::string();
    require(action.onApply(newList, changed) == 1, "a list that is no list was applied");
    require((access(conf.c_str(), F_OK) == 0) == existed &&
                (!existed || testsupport::readFile(conf) == before),
            "a refused apply changed the stored file");
    require(testsupport::eventsStartingWith({"DORVU", "VELKShareSet", "VELKShareDBOpen"}).empty(),
            "a refused apply had effects");
    const auto lines = testsupport::syslogLines();
    require(
        lines.size() == 1 && lines[0].text == "indexutils:473 IndexFolderActionConfSave failed.",
        "a refused apply is not reported as a failed save");
    require(fakeplatform::liveRecords() == 0, "a share record was not released");
}

void writeStoredFile(FuzzedDataProvider& input)
{
    const std::string conf = testsupport::confPath();
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0: unlink(conf.c_str()); break;
        case 1: testsupport::writeFile(conf, input.ConsumeRandomLengthString(256)); break;
        default: testsupport::writeFile(conf, fuzzinput::list(input, 6).toStyledString()); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    fuzzdevice::layOutOnce();
    std::vector<uint32_t> statuses;
    for (size_t i = 0; i < fuzzdevice::shares().size(); ++i) {
        statuses.push_back(input.ConsumeIntegral<uint8_t>());
    }
    fuzzdevice::resetPlatform(statuses);
    writeStoredFile(input);
    const Json::Value newList = fuzzinput::list(input, 8);
    const Json::Value changed = input.ConsumeBool() ? newList : fuzzinput::list(input, 4);
    const Json::Value stored = VELKIndexUtils::IndexFolderConfOpen();

    VELKIndexUtils::IndexFolderAction action;
    const auto isList = [](const Json::Value& value) { return value.isNull() || value.isArray(); };
    // Changed entries given as {} are none, like null and [].
    const bool noChanges = changed.isObject() && changed.empty();
    if (!isList(newList) || !(isList(changed) || noChanges)) {
        checkRefused(action, newList, changed);
        return 0;
    }
    require(action.onApply(newList, changed) == 0, "onApply failed");

    // The classification sees the filtered lists and the unfiltered stored one.
    const Json::Value kept = keptEntries(newList);
    const testsupport::Classification expected =
        testsupport::classifyByNestedScan(stored, kept, keptEntries(changed));
    require(action.newFolders == kept, "newFolders is not the filtered new list");
    require(action.addedFolders == expected.added, "wrong added folders");
    require(action.updatedFolders == expected.updated, "wrong updated folders");
    require(action.deletedFolders == expected.deleted, "wrong deleted folders");
    checkStoredFile(kept);

    const auto runs = fakeplatform::indexerRuns();
    require(runs == expectedRuns(expected), "wrong indexer runs");
    checkRunsStayInsideTheirShares(runs);
    checkShareBits(kept, statuses);
    require(testsupport::eventsStartingWith({"DORVUProcSignalByPidFile"}).size() ==
                (kept.empty() ? 2u : 4u),
            "wrong number of signals");
    checkLog(newList, changed);
    require(fakeplatform::liveRecords() == 0, "a share record was not released");
    require(access((testsupport::confDir() + "/index_folder.conf.owed").c_str(), F_OK) != 0,
            "a finished apply left its queue of owed work");
    return 0;
}
