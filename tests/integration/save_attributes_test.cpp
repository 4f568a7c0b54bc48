// SPDX-License-Identifier: MIT
// A save keeps what the administrator set on the configuration file: a new
// file is 0644 whatever the umask, an existing file keeps its mode, owner and
// group, and a file that is a symbolic link stays a link whose target holds
// the new list. Both writers are held to it: IndexFolderConfSave and the
// store of an apply. Every test runs under umask 077, the mask that turned a
// new file into 0600 and left readers of another user with an empty list.
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "integration/folder_proof_device.h"
#include "support/json_test_helpers.h"
#include "support/child_process.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using folderproof::confPath;
using folderproof::storedList;
using testsupport::folderEntry;
using testsupport::listOf;
using testsupport::rooted;

namespace {

// An owner that is not the test's: the usual "nobody" and "nogroup".
const uid_t kOtherUser = 65534;
const gid_t kOtherGroup = 65534;
const char kNeedsRoot[] = "needs root to give the file another owner (CI runs as root)";

// The two ways the file is written.
struct Writer {
    const char* name;
    // Returns 0 on success, as both library calls do. A plain function pointer is enough because
    // the lambdas in the table capture nothing.
    int (*save)(const Json::Value& list);
};

const Writer kWriters[] = {
    {"ConfSave", [](const Json::Value& list) { return IndexFolderConfSave(list); }},
    {"Apply",
     [](const Json::Value& list) {
         IndexFolderAction action;
         // The list is passed both as the new list and as the changed entries, so an apply treats
         // each entry as one that was just edited.
         return action.onApply(list, list);
     }},
};

void PrintTo(const Writer& writer, std::ostream* out)
{
    *out << writer.name;
}

// Uses lstat, so for a symbolic link it describes the link itself and not the file behind it;
// callers that want the target must pass the target's own path. A failed lstat is recorded as a
// test failure and the zeroed struct is returned, so the test goes on with mode 0 instead of stray
// memory.
struct stat attributesOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

mode_t modeOf(const std::string& path)
{
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky: a
    // regular file's 0100644 becomes 0644.
    return attributesOf(path).st_mode & 07777;
}

std::string linkTarget(const std::string& path)
{
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    // readlink writes no terminating null, so the string is built from the returned length. It
    // gives -1 for a path that is missing or is not a link, and the placeholder then fails the
    // comparison with a readable text.
    return length < 0 ? std::string("<not a link>") : std::string(target, length);
}

// Names left in a folder that end in ".tmp".
std::vector<std::string> temporaryFilesIn(const std::string& folder)
{
    std::vector<std::string> left;
    for (const auto& name : testsupport::listDir(folder)) {
        // The size test comes first because size() - 4 would wrap around for a shorter name. A
        // name that is just ".tmp" is not counted.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
            left.push_back(name);
        }
    }
    return left;
}

// Shared by test classes whose parameter types differ, so it is a plain second base and not a
// gtest fixture. Each class has to call setUpDevice from SetUp and restoreMask from TearDown
// itself.
class SaveAttributesFixture {
protected:
    void setUpDevice()
    {
        // The folders are made before the mask changes. Under 077 new folders would lose all
        // access for group and others, and the test that reads as another user has to pass through
        // them.
        folderproof::layOutDevice({{"docs", rooted("/vol1/docs"), 0}},
                                  {"/vol1/docs/a", "/persist/etc"});
        // umask returns the mask it replaces. It belongs to the whole process, so without
        // restoreMask the tests that run afterwards would inherit 077.
        previousMask_ = umask(077);
    }
    void restoreMask() const { umask(previousMask_); }

    const Json::Value list_ = listOf(folderEntry("/docs/a"));
    // Differs from list_ in the /docs/a entry and in the extra /docs/old, so a save that left the
    // old file in place cannot pass the comparison.
    const Json::Value oldList_ = listOf(folderEntry("/docs/a", true), folderEntry("/docs/old"));

private:
    // Used as it stands only if the set-up ends before umask was called, since TearDown runs even
    // then.
    mode_t previousMask_ = 022;
};

// ---- A new file ----------------------------------------------------------

class NewFileTest : public ::testing::TestWithParam<Writer>, protected SaveAttributesFixture {
protected:
    void SetUp() override { setUpDevice(); }
    void TearDown() override { restoreMask(); }
};

TEST_P(NewFileTest, Is0644WhateverTheUmask)
{
    ASSERT_EQ(GetParam().save(list_), 0);
    // Creating the file with mode 0644 alone would not pass here: 0644 & ~077 is 0600.
    EXPECT_EQ(modeOf(confPath()), 0644u);
    EXPECT_EQ(attributesOf(confPath()).st_uid, geteuid());
    EXPECT_EQ(storedList(), list_);
}

TEST_P(NewFileTest, ReadsTheSameForAnotherUser)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to read as another user (CI runs as root)";
    }
    ASSERT_EQ(GetParam().save(list_), 0);
    // A process that gives up root cannot take it back, so this happens in a child and the test
    // process keeps its rights. The child reports through its exit status: 0 for the same list, 1
    // for a different one, 2 when the switch of user failed.
    const pid_t reader = testsupport::startChild([this] {
        // The group has to change first: once setuid has dropped root, setgid to a foreign group
        // is refused.
        const bool asOther = setgid(kOtherGroup) == 0 && setuid(kOtherUser) == 0;
        return !asOther ? 2 : IndexFolderConfOpen() == list_ ? 0 : 1;
    });
    const int status = testsupport::waitForChild(reader);
    EXPECT_TRUE(testsupport::exitedWith(status, 0))
        << testsupport::describeStatus(status)
        << " (1: the other user read another list; 2: no such user)";
}

INSTANTIATE_TEST_SUITE_P(Writers, NewFileTest, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- An existing file ----------------------------------------------------

struct Attributes {
    const char* name;
    mode_t mode;
    bool otherUser;   // owned by kOtherUser
    bool otherGroup;  // group kOtherGroup
};

// Under umask 077 a file made anew with mode 0640 or 0664 would end up as 0600, so these rows show
// whether the mode is really carried over. 0444 covers a file that its owner may not open for
// writing unless root.
const Attributes kAttributes[] = {
    {"Own0600", 0600, false, false},         {"Own0640", 0640, false, false},
    {"Own0444ReadOnly", 0444, false, false}, {"Own0664", 0664, false, false},
    {"OtherUser0600", 0600, true, true},     {"OtherGroupOnly0640", 0640, false, true},
};

class ExistingFileTest : public ::testing::TestWithParam<std::tuple<Attributes, Writer>>,
                         protected SaveAttributesFixture {
protected:
    void SetUp() override { setUpDevice(); }
    void TearDown() override { restoreMask(); }

    static const Attributes& attributes() { return std::get<0>(GetParam()); }
    static const Writer& writer() { return std::get<1>(GetParam()); }
};

TEST_P(ExistingFileTest, KeepsModeOwnerAndGroup)
{
    const Attributes& wanted = attributes();
    if ((wanted.otherUser || wanted.otherGroup) && geteuid() != 0) {
        GTEST_SKIP() << kNeedsRoot;
    }
    folderproof::storeList(oldList_);
    const uid_t user = wanted.otherUser ? kOtherUser : geteuid();
    const gid_t group = wanted.otherGroup ? kOtherGroup : getegid();
    // Without root this still works for the rows that keep the user and group, as the file is only
    // given the ids it may already have. The chmod that follows needs root once the file belongs
    // to someone else, which the skip above ensures.
    ASSERT_EQ(chown(confPath().c_str(), user, group), 0);
    ASSERT_EQ(chmod(confPath().c_str(), wanted.mode), 0);

    ASSERT_EQ(writer().save(list_), 0);

    const struct stat after = attributesOf(confPath());
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(after.st_mode & 07777, wanted.mode);
    EXPECT_EQ(after.st_uid, user);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(storedList(), list_);
    EXPECT_THAT(temporaryFilesIn(folderproof::confDir()), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Attributes, ExistingFileTest,
                         ::testing::Combine(::testing::ValuesIn(kAttributes),
                                            ::testing::ValuesIn(kWriters)),
                         [](const auto& info) {
                             // Gives names such as Own0600_ConfSave; gtest accepts only letters,
                             // digits and underscores here, and each name must be unique.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// ---- A symbolic link -----------------------------------------------------

struct LinkedFile {
    const char* name;
    // Links made in this order: {where (rooted), target as written, where
    // "@" stands for the sandbox root}. The first is the configuration file.
    std::vector<std::pair<std::string, std::string>> links;
    std::string target;  // the file at the end of the chain (rooted)
    bool targetExists;   // with the old list, mode 0600
};

// A relative target is resolved from the folder that holds the link. From /usr/velk/etc three
// steps up reach the sandbox root, and "etc/index_folder.conf" in /persist/current means
// /persist/etc/index_folder.conf.
const LinkedFile kLinkedFiles[] = {
    {"Absolute",
     {{"/usr/velk/etc/index_folder.conf", "@/persist/etc/index_folder.conf"}},
     "/persist/etc/index_folder.conf",
     true},
    {"Relative",
     {{"/usr/velk/etc/index_folder.conf", "../../../persist/etc/index_folder.conf"}},
     "/persist/etc/index_folder.conf",
     true},
    {"ChainOfTwo",
     {{"/usr/velk/etc/index_folder.conf", "@/persist/current"},
      {"/persist/current", "etc/index_folder.conf"}},
     "/persist/etc/index_folder.conf",
     true},
    {"DanglingTargetMadeNew",
     {{"/usr/velk/etc/index_folder.conf", "@/persist/etc/index_folder.conf"}},
     "/persist/etc/index_folder.conf",
     false},
};

void PrintTo(const LinkedFile& linked, std::ostream* out)
{
    *out << linked.name;
}

class LinkedFileTest : public ::testing::TestWithParam<std::tuple<LinkedFile, Writer>>,
                       protected SaveAttributesFixture {
protected:
    void SetUp() override
    {
        setUpDevice();
        if (linked().targetExists) {
            folderproof::storeList(oldList_);
            // Moving the file away also frees the configuration path, where symlink would
            // otherwise fail because the name exists.
            ASSERT_EQ(rename(confPath().c_str(), rooted(linked().target).c_str()), 0);
            ASSERT_EQ(chmod(rooted(linked().target).c_str(), 0600), 0);
        }
        for (const auto& [where, target] : linked().links) {
            const std::string written = target[0] == '@' ? rooted(target.substr(1)) : target;
            ASSERT_EQ(symlink(written.c_str(), rooted(where).c_str()), 0) << where;
            // Kept exactly as written, in the order of the links, so the test can compare by index
            // and notice a relative link that was rewritten as an absolute one.
            writtenTargets_.push_back(written);
        }
    }
    void TearDown() override { restoreMask(); }

    static const LinkedFile& linked() { return std::get<0>(GetParam()); }
    static const Writer& writer() { return std::get<1>(GetParam()); }

    std::vector<std::string> writtenTargets_;
};

TEST_P(LinkedFileTest, StaysALinkAndItsTargetHoldsTheNewList)
{
    ASSERT_EQ(writer().save(list_), 0);

    // Each link of the chain is checked, not just the first: in ChainOfTwo a writer that followed
    // one step only would replace /persist/current with a regular file.
    for (size_t i = 0; i < linked().links.size(); ++i) {
        EXPECT_EQ(linkTarget(rooted(linked().links[i].first)), writtenTargets_[i])
            << linked().links[i].first;
    }
    const std::string target = rooted(linked().target);
    EXPECT_TRUE(S_ISREG(attributesOf(target).st_mode));
    EXPECT_EQ(testsupport::parseJson(testsupport::readFile(target)), list_);
    // An existing target keeps its 0600, while a target that the save creates gets the 0644 of a
    // new file.
    EXPECT_EQ(modeOf(target), linked().targetExists ? 0600u : 0644u);
    EXPECT_EQ(IndexFolderConfOpen(), list_);
    // A temporary file could be left beside the target or beside the link, so both folders are
    // searched.
    EXPECT_THAT(temporaryFilesIn(rooted("/persist/etc")), ::testing::IsEmpty());
    EXPECT_THAT(temporaryFilesIn(folderproof::confDir()), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Links, LinkedFileTest,
                         ::testing::Combine(::testing::ValuesIn(kLinkedFiles),
                                            ::testing::ValuesIn(kWriters)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// An empty list removes the stored list, not the administrator's link; the
// next list is stored through the link again.
TEST(LinkedFileEmptyListTest, KeepsTheLinkAndTheNextListGoesThroughIt)
{
    folderproof::layOutDevice({{"docs", rooted("/vol1/docs"), 0}},
                              {"/vol1/docs/a", "/persist/etc"});
    const std::string target = rooted("/persist/etc/index_folder.conf");
    folderproof::storeList(listOf(folderEntry("/docs/a")));
    ASSERT_EQ(rename(confPath().c_str(), target.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), confPath().c_str()), 0);

    IndexFolderAction action;
    ASSERT_EQ(action.onApply(Json::Value(Json::arrayValue), Json::Value(Json::arrayValue)), 0);
    EXPECT_EQ(linkTarget(confPath()), target);
    // The target is gone and the link now dangles, which has to read as an empty list. The next
    // apply therefore starts from the same state as DanglingTargetMadeNew.
    EXPECT_FALSE(testsupport::pathExists(target));
    EXPECT_EQ(IndexFolderConfOpen(), Json::Value(Json::arrayValue));

    const Json::Value list = listOf(folderEntry("/docs/a"));
    ASSERT_EQ(action.onApply(list, list), 0);
    EXPECT_EQ(linkTarget(confPath()), target);
    EXPECT_EQ(testsupport::parseJson(testsupport::readFile(target)), list);
}

}  // namespace
