// SPDX-License-Identifier: MIT
// Hostile input, as one table of cases run through the three operations that
// take outside input: onApply (the case as the new list, and as the stored
// file), IndexFolderConfLoad (the case as the file's content) and
// FindIndexFolderByPath (the case as the list, or its path as the query).
// Each call must give its documented result, throw nothing, hand the indexer
// no folder outside its share, and leave the stored list as it was unless
// the apply was valid.
//
// The device: the share "docs" at <root>/vol1/docs with the folders a, b and
// one whose name is not valid UTF-8, a regular file, a folder outside the
// share, and the photo service link resolving to the default entry "/photo".
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/fake_platform_test.h"
#include "support/indexer_runs.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::hasDotComponent;
using testsupport::listOf;
using testsupport::parseJson;
using testsupport::pathEntry;
using testsupport::rooted;

namespace {

const std::string kShareLocation = "/vol1/docs";
const std::string kInvalidUtf8Folder = "\xff\xfe";
const std::string kInvalidUtf8Path = "/docs/" + kInvalidUtf8Folder;

// The stored list before every apply of a case.
Json::Value storedBefore()
{
    return parseJson(R"([{"name": "stored", "path": "/docs/a"}])");
}

// The entry that every list case carries besides its hostile element.
Json::Value good()
{
    return pathEntry("/docs/b");
}

// An entry as IndexFolderConfLoad returns a stored entry without "default".
Json::Value loadedEntry(Json::Value entry)
{
    entry["default"] = Json::Value();
    return entry;
}

Json::Value photoDefault()
{
    return parseJson(R"({"name": "Default Folder", "path": "/photo", "photo": true,
                         "music": false, "video": false, "default": true})");
}

// A share path of exactly `length` bytes in the share "docs", made of
// components short enough for the file system to look at each of them.
std::string longPath(size_t length)
{
    std::string path = "/docs";
    while (path.size() < length) {
        path += "/" + std::string(std::min<size_t>(100, length - path.size() - 1), 'x');
    }
    return path;
}

std::string nested(const std::string& open, size_t depth)
{
    std::string text;
    text.reserve(open.size() * depth);
    for (size_t i = 0; i < depth; ++i) {
        text += open;
    }
    return text;
}

// About 20 MB of configuration file: many long entries of folders that do
// not exist, and last an entry for the whole share.
Json::Value twentyMegabyteList()
{
    Json::Value list(Json::arrayValue);
    const std::string longName(1000, 'n');
    for (int i = 0; i < 20000; ++i) {
        Json::Value entry = pathEntry("/docs/big/" + std::to_string(i));
        entry["name"] = longName;
        entry["default"] = false;
        list.append(entry);
    }
    list.append(loadedEntry(pathEntry("/docs")));
    return list;
}

const Json::Value kRemoved = "<file removed>";

// One call of FindIndexFolderByPath and its documented result.
struct FindProbe {
    Json::Value list;  // null: the list that IndexFolderConfOpen reads from the case's file
    std::string query;
    int result;
    int foundIndex = -1;  // the index of the entry found on 1
};

struct HostileCase {
    std::string name;
    // The case as a list: the new list (and the changed entries) of an
    // apply. Null with listFromFile: the list IndexFolderConfOpen reads from
    // fileText, as a caller that reads and re-applies would pass it.
    Json::Value list;
    bool listFromFile = false;
    // The configuration file of the case; empty: list.toStyledString().
    std::string fileText;
    // What the configuration file holds after onApply(list, list) over
    // storedBefore(): a list, or kRemoved.
    Json::Value storedAfterApply;
    // onApply refuses the case as a new list: result 1, message 473, nothing
    // changed.
    bool refused = false;
    // What IndexFolderConfLoad returns after the photo default entry.
    Json::Value loadedAfterDefaults;
    // The whole result when the case changes the default entry as well.
    Json::Value loadedInFull;
    std::vector<FindProbe> probes;
    // Fills in what is costly to build (a 20 MB file), when the case runs
    // rather than when the table is made.
    std::function<void(HostileCase&)> fillIn;
};

std::string fileTextOf(const HostileCase& c)
{
    return c.fileText.empty() ? c.list.toStyledString() : c.fileText;
}

// Cases whose hostile part is a path: [{"path": p}, good()].
HostileCase pathCase(const std::string& name, const std::string& path, bool kept, int findResult,
                     const std::string& rawFileText = "")
{
    HostileCase c;
    c.name = name;
    c.list = listOf(pathEntry(path), good());
    c.fileText = rawFileText;
    c.storedAfterApply = kept ? c.list : listOf(good());
    c.loadedAfterDefaults = listOf(loadedEntry(pathEntry(path)), loadedEntry(good()));
    c.probes = {
        {listOf(pathEntry("/docs")), path, findResult, findResult == 1 ? 0 : -1},
        {c.list, "/docs/b", 1, 1},
    };
    return c;
}

// Cases whose hostile part is an element: [element, good()].
HostileCase elementCase(const std::string& name, const Json::Value& element,
                        const Json::Value& loadedElements)
{
    HostileCase c;
    c.name = name;
    c.list = listOf(element, good());
    c.storedAfterApply = listOf(good());
    c.loadedAfterDefaults = loadedElements;
    c.probes = {{c.list, "/docs/b", 1, 1}};
    return c;
}

// Cases whose hostile part is the shape of the whole list.
HostileCase shapeCase(const std::string& name, const Json::Value& value)
{
    HostileCase c;
    c.name = name;
    c.list = value;
    // Null is the empty list, which removes the file; any other value that is
    // not a list is refused and the stored list stays.
    c.refused = !value.isNull();
    c.storedAfterApply = c.refused ? storedBefore() : kRemoved;
    c.loadedAfterDefaults = Json::Value(Json::arrayValue);
    // A look-up over a value that is no list fails: "not covered" would be
    // a wrong answer.
    c.probes = {{value, "/docs/b", c.refused ? -1 : 0}};
    return c;
}

// Cases whose hostile part is the file itself.
HostileCase fileCase(const std::string& name, const std::string& text,
                     const Json::Value& storedAfterApply, const Json::Value& loaded,
                     const FindProbe& probe)
{
    HostileCase c;
    c.name = name;
    c.listFromFile = true;
    c.fileText = text;
    c.storedAfterApply = storedAfterApply;
    c.loadedAfterDefaults = loaded;
    c.probes = {probe};
    return c;
}

std::vector<HostileCase> hostileCases()
{
    const Json::Value none(Json::arrayValue);
    const Json::Value goodLoaded = loadedEntry(good());
    std::vector<HostileCase> cases = {
        shapeCase("ListIsAString", "/docs/b"),
        shapeCase("ListIsANumber", 42),
        shapeCase("ListIsABoolean", true),
        shapeCase("ListIsNull", Json::Value()),
        shapeCase("ListIsAnObjectThatLooksLikeAnEntry", pathEntry("/docs/b")),

        elementCase("NullElement", Json::Value(), listOf(loadedEntry(Json::Value()), goodLoaded)),
        elementCase("StringElement", "/docs/b", listOf(goodLoaded)),
        elementCase("NumberElement", 7, listOf(goodLoaded)),
        elementCase("ArrayElement", listOf(pathEntry("/docs/b")), listOf(goodLoaded)),
        elementCase("PathMissing", parseJson(R"({"name": "no path"})"),
                    listOf(loadedEntry(parseJson(R"({"name": "no path"})")), goodLoaded)),
        elementCase("PathEmpty", pathEntry(""), listOf(loadedEntry(pathEntry("")), goodLoaded)),
        elementCase("PathNumber", parseJson(R"({"path": 5})"),
                    listOf(loadedEntry(parseJson(R"({"path": 5})")), goodLoaded)),
        elementCase("PathNull", parseJson(R"({"path": null})"),
                    listOf(loadedEntry(parseJson(R"({"path": null})")), goodLoaded)),
        elementCase("PathBoolean", parseJson(R"({"path": true})"),
                    listOf(loadedEntry(parseJson(R"({"path": true})")), goodLoaded)),
        elementCase("PathArray", parseJson(R"({"path": ["/docs/b"]})"),
                    listOf(loadedEntry(parseJson(R"({"path": ["/docs/b"]})")), goodLoaded)),
        elementCase("PathObject", parseJson(R"({"path": {"p": "/docs/b"}})"),
                    listOf(loadedEntry(parseJson(R"({"path": {"p": "/docs/b"}})")), goodLoaded)),
        // A stored default entry whose "path" is not a string matches nothing
        // and, like every stored default entry, is not itself returned.
        elementCase("DefaultEntryWithNumericPath", parseJson(R"({"path": 5, "default": true})"),
                    listOf(goodLoaded)),

        pathCase("DotDotComponentLeavesTheShare", "/docs/../secret", false, -1),
        pathCase("DotDotAsTheFolder", "/docs/..", false, -1),
        pathCase("DotDotAsTheShare", "/../vol1/secret", false, -1),
        pathCase("DotComponent", "/docs/./a", false, -1),
        pathCase("TrailingDotComponent", "/docs/a/.", false, -1),
        pathCase("NoLeadingSlash", "docs/a", false, -1),
        pathCase("RootOnly", "/", false, -1),
        pathCase("Path5000Bytes", longPath(5000), false, -1),
        pathCase("Path70000Bytes", longPath(70000), false, -1),
        // Repeated "/" are kept, not normalised; the folder exists.
        pathCase("DoubleSlash", "/docs//a", true, 1),
    };

    // A NUL byte cannot reach FindIndexFolderByPath, whose path is a C string:
    // the query stops at the NUL and names the folder a.
    HostileCase nul = pathCase("NulByte", std::string("/docs/a\0/../../secret", 21), false, 1);
    nul.probes[0].query = "/docs/a";
    cases.push_back(nul);

    // The folder exists. The file's writer cannot carry bytes that are not
    // UTF-8 (it writes U+FFFD in their place), so the entry could not be
    // stored as given: it is refused like a folder that does not exist.
    cases.push_back(
        pathCase("InvalidUtf8", kInvalidUtf8Path, false, 1,
                 "[{\"path\": \"" + kInvalidUtf8Path + "\"}, {\"path\": \"/docs/b\"}]"));

    // "default" that cannot be read as a boolean counts as not a default
    // entry: kept, and passed over while stored default entries are matched.
    HostileCase oddDefault = elementCase(
        "DefaultIsAString", parseJson(R"({"path": "/docs/a", "default": "yes"})"), none);
    oddDefault.list = listOf(parseJson(R"({"path": "/docs/a", "default": "yes"})"),
                             parseJson(R"({"path": "/photo", "default": true, "photo": false,
                                           "music": true, "video": false})"),
                             good());
    oddDefault.storedAfterApply = listOf(oddDefault.list[0], good());
    Json::Value photoFlagsStored = photoDefault();
    photoFlagsStored["photo"] = false;
    photoFlagsStored["music"] = true;
    oddDefault.loadedInFull = listOf(photoFlagsStored, oddDefault.list[0], goodLoaded);
    oddDefault.probes = {{oddDefault.list, "/docs/b", 1, 2}};
    cases.push_back(oddDefault);

    const Json::Value docsA = loadedEntry(pathEntry("/docs/a"));
    cases.push_back(fileCase("FileNested100000ArrayLevels", nested("[", 100000), kRemoved, none,
                             {Json::Value(), "/docs/b", 0}));
    // The reader gives back the objects it built: not a list, so refused by
    // an apply and by a look-up.
    HostileCase nestedObjects = fileCase("FileNested100000ObjectLevels", nested("{\"a\": ", 100000),
                                         storedBefore(), none, {Json::Value(), "/docs/b", -1});
    nestedObjects.refused = true;
    cases.push_back(nestedObjects);
    cases.push_back(fileCase("FileDamagedPartWay", R"([{"path": "/docs/a"}, {"path": )",
                             listOf(pathEntry("/docs/a")),
                             listOf(docsA, loadedEntry(parseJson(R"({"path": null})"))),
                             {Json::Value(), "/docs/a", 1, 0}));
    // A byte order mark at the start is skipped: the list reads as it stands.
    cases.push_back(fileCase("FileWithByteOrderMark", "\xef\xbb\xbf[{\"path\": \"/docs/a\"}]",
                             listOf(pathEntry("/docs/a")), listOf(docsA),
                             {Json::Value(), "/docs/a", 1, 0}));
    cases.push_back(
        fileCase("FileWithNulAfterTheList", std::string("[{\"path\": \"/docs/a\"}]\0garbage", 28),
                 listOf(pathEntry("/docs/a")), listOf(docsA), {Json::Value(), "/docs/a", 1, 0}));
    cases.push_back(fileCase(
        "FileWithRawNulInAPath", std::string("[{\"path\": \"/docs/a\0/../../secret\"}]", 35),
        kRemoved, listOf(loadedEntry(pathEntry(std::string("/docs/a\0/../../secret", 21)))),
        {Json::Value(), "/docs/a", 0}));
    cases.push_back(fileCase("FileWithRawInvalidUtf8", "[{\"path\": \"" + kInvalidUtf8Path + "\"}]",
                             kRemoved, listOf(loadedEntry(pathEntry(kInvalidUtf8Path))),
                             {Json::Value(), kInvalidUtf8Path, 1, 0}));
    HostileCase big = fileCase("File20Megabytes", "", Json::Value(), Json::Value(), {});
    big.fillIn = [](HostileCase& c) {
        const Json::Value list = twentyMegabyteList();
        const Json::ArrayIndex last = list.size() - 1;
        c.fileText = list.toStyledString();
        c.storedAfterApply = listOf(list[last]);
        c.loadedAfterDefaults = list;
        c.probes = {{Json::Value(), "/docs/b", 1, static_cast<int>(last)}};
    };
    cases.push_back(big);
    return cases;
}

void PrintTo(const HostileCase& c, std::ostream* out)
{
    *out << c.name;
}

// The disk paths handed to the indexer tool, from the recorded runs; a run
// of another form fails the test.
std::vector<std::string> indexedDiskPaths()
{
    std::vector<std::string> diskPaths;
    for (const auto& run : fakeplatform::indexerRuns()) {
        const std::string diskPath = testsupport::folderOfRun(run);
        EXPECT_FALSE(diskPath.empty()) << run;
        if (!diskPath.empty()) {
            diskPaths.push_back(diskPath);
        }
    }
    return diskPaths;
}

class HostileInputTest : public testsupport::FakePlatformTest,
                         public ::testing::WithParamInterface<HostileCase> {
protected:
    void SetUp() override
    {
        case_ = GetParam();
        if (case_.fillIn) {
            case_.fillIn(case_);
        }
        FakePlatformTest::SetUp();
        fakeplatform::addShare("docs", rooted(kShareLocation));
        for (const std::string folder : {"a", "b", kInvalidUtf8Folder.c_str()}) {
            testsupport::makeDirs(rooted(kShareLocation + "/" + folder));
        }
        testsupport::writeFile(rooted(kShareLocation + "/file"), "not a folder");
        testsupport::makeDirs(rooted("/vol1/secret"));
        testsupport::makeDirs(rooted("/vol1/photo"));
        ASSERT_EQ(symlink(rooted("/vol1/photo").c_str(), testsupport::serviceLink("photo").c_str()),
                  0);
        fakeplatform::setBinPath(rooted("/vol1/photo"), 0, rooted("/vol1"));
    }

    static std::string conf() { return testsupport::confPath(); }

    const HostileCase& hostileCase() const { return case_; }

    Json::Value caseList()
    {
        const HostileCase& c = hostileCase();
        if (!c.listFromFile) {
            return c.list;
        }
        testsupport::writeFile(conf(), fileTextOf(c));
        return IndexFolderConfOpen();
    }

    Json::Value storedFile() const
    {
        if (!testsupport::pathExists(conf())) {
            return kRemoved;
        }
        return parseJson(testsupport::readFile(conf()));  // a torn file throws
    }

    // Every folder handed to the indexer lies inside the share, spelled
    // without "." or ".." components.
    void expectRunsStayInsideTheShare()
    {
        for (const auto& diskPath : indexedDiskPaths()) {
            EXPECT_TRUE(IsEqualOrSubPath(diskPath, rooted(kShareLocation))) << diskPath;
            EXPECT_FALSE(hasDotComponent(diskPath)) << diskPath;
        }
        EXPECT_EQ(fakeplatform::liveRecords(), 0);
    }

private:
    HostileCase case_;
};

TEST_P(HostileInputTest, ApplyOfTheCaseStoresOnlyItsValidEntries)
{
    const Json::Value list = caseList();
    testsupport::writeFile(conf(), storedBefore().toStyledString());
    testsupport::clearEvents();

    IndexFolderAction action;
    int rc = -2;
    EXPECT_NO_THROW(rc = action.onApply(list, list));
    EXPECT_EQ(storedFile(), hostileCase().storedAfterApply);
    if (hostileCase().refused) {
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(
            testsupport::eventsStartingWith({"syslog", "DORVU", "VELKShareSet"}),
            std::vector<std::string>{"syslog 3 indexutils:473 IndexFolderActionConfSave failed."});
    } else {
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(testsupport::syslogLines().empty());
    }
    expectRunsStayInsideTheShare();
}

TEST_P(HostileInputTest, ApplyOverTheCaseAsStoredFileStoresTheNewList)
{
    testsupport::writeFile(conf(), fileTextOf(hostileCase()));
    const Json::Value newList = listOf(good());

    IndexFolderAction action;
    int rc = -2;
    EXPECT_NO_THROW(rc = action.onApply(newList, newList));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(storedFile(), newList);
    expectRunsStayInsideTheShare();
}

TEST_P(HostileInputTest, LoadOfTheCaseAsFileGivesTheDocumentedList)
{
    const HostileCase& c = hostileCase();
    testsupport::writeFile(conf(), fileTextOf(c));
    const std::string before = testsupport::readFile(conf());

    Json::Value loaded;
    EXPECT_NO_THROW(loaded = IndexFolderConfLoad());

    Json::Value expected = c.loadedInFull;
    if (expected.isNull()) {
        expected = listOf(photoDefault());
        for (const auto& entry : c.loadedAfterDefaults) {
            expected.append(entry);
        }
    }
    EXPECT_EQ(loaded, expected);
    EXPECT_EQ(testsupport::readFile(conf()), before) << "loading changed the file";
}

TEST_P(HostileInputTest, LookupOverTheCaseGivesTheDocumentedResult)
{
    for (const FindProbe& probe : hostileCase().probes) {
        const Json::Value list =
            probe.list.isNull() && hostileCase().listFromFile ? caseList() : probe.list;
        fakeplatform::reset();
        fakeplatform::addShare("docs", rooted(kShareLocation));
        const Json::Value untouched;
        const Json::Value* found = &untouched;
        int rc = -2;
        EXPECT_NO_THROW(rc = FindIndexFolderByPath(list, probe.query.c_str(), &found))
            << probe.query.substr(0, 80);
        EXPECT_EQ(rc, probe.result) << probe.query.substr(0, 80);
        if (probe.result == 1) {
            ASSERT_TRUE(list.isArray());
            ASSERT_GE(probe.foundIndex, 0);
            EXPECT_EQ(found, &list[probe.foundIndex]);
        } else {
            EXPECT_EQ(found, &untouched) << "found written on " << rc;
        }
        EXPECT_LE(testsupport::eventsStartingWith({"VELKShareGet"}).size(), 1u);
        EXPECT_EQ(fakeplatform::liveRecords(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInputTest, ::testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
