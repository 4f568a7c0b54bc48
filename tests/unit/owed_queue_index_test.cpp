// SPDX-License-Identifier: MIT
// The queue's index of queued paths: a folder is queued once however often
// it is added, across thousands of pairs and every growth of the index; a
// pair whose run has started is never merged with a new one; and after pairs
// are taken off (done, or an apply's own undone) the index is built again
// from the pairs that stay, so a path taken off is queued anew and one that
// stays is still merged.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apply/owed_queue.h"

using namespace VELKIndexUtils;

namespace {

std::string folder(size_t i)
{
    return "/docs/folder" + std::to_string(i);
}

std::vector<std::string> pathsOf(const OwedQueue& queue, OwedSection section)
{
    std::vector<std::string> paths;
    for (const OwedPair& pair : queue.pairsOf(section)) {
        paths.push_back(pair.path);
    }
    return paths;
}

TEST(OwedQueueIndexTest, EachFolderIsQueuedOnceThroughEveryGrowth)
{
    constexpr size_t kFolders = 5000;
    OwedQueue queue;
    for (size_t round = 0; round < 2; ++round) {
        for (size_t i = 0; i < kFolders; ++i) {
            queue.add(folder(i), i % 2 == 0 ? OwedSection::Added : OwedSection::Deleted);
        }
    }
    // Short paths (kept inside the string) and one path that is a prefix of
    // another are folders of their own.
    for (const char* path : {"/a", "/a/b", "/docs/folder1/x", "/a", "/docs/folder"}) {
        queue.add(path, OwedSection::Updated);
    }
    EXPECT_EQ(queue.pairCount(), kFolders + 4);
    EXPECT_EQ(queue.pairsOf(OwedSection::Added).size(), kFolders / 2);
    EXPECT_EQ(pathsOf(queue, OwedSection::Updated),
              (std::vector<std::string>{"/a", "/a/b", "/docs/folder1/x", "/docs/folder"}));
    // A path queued in one section is merged whatever section adds it.
    queue.add(folder(1), OwedSection::Updated);
    EXPECT_EQ(queue.pairCount(), kFolders + 4);
    EXPECT_EQ(queue.nextId(), StepId{1} + kFolders + 4);
}

TEST(OwedQueueIndexTest, APairWhoseRunStartedIsQueuedAgainBehindIt)
{
    OwedQueue queue;
    queue.add("/docs/a", OwedSection::Added);
    queue.add("/docs/b", OwedSection::Added);
    // As a queue read from its file, whose index is built on the first add:
    // the run of the first pair has started.
    OwedQueue fresh = queue;
    fresh.forgetQueuedPaths();
    recordRunStarting(fresh, fresh.pairsOf(OwedSection::Added)[0].id, 1,
                      "-A");  // not on file: only noted
    fresh.add("/docs/a", OwedSection::Added);
    fresh.add("/docs/b", OwedSection::Added);
    EXPECT_EQ(pathsOf(fresh, OwedSection::Added),
              (std::vector<std::string>{"/docs/a", "/docs/b", "/docs/a"}));
    fresh.add("/docs/a", OwedSection::Added);  // merged with the pair not started
    EXPECT_EQ(fresh.pairCount(), 3u);
}

TEST(OwedQueueIndexTest, PairsTakenOffAreQueuedAnewAndTheRestStillMerged)
{
    OwedQueue queue;
    for (size_t i = 0; i < 100; ++i) {
        queue.add(folder(i), OwedSection::Deleted);
    }
    for (size_t i = 0; i < 100; i += 3) {
        queue.pairToTry(OwedSection::Deleted, i).done = true;
    }
    queue.dropDone();
    ASSERT_EQ(queue.pairCount(), 66u);
    for (size_t i = 0; i < 100; ++i) {
        queue.add(folder(i), OwedSection::Deleted);
    }
    EXPECT_EQ(queue.pairCount(), 100u);
    const std::vector<std::string> paths = pathsOf(queue, OwedSection::Deleted);
    EXPECT_EQ(paths.back(), folder(99));  // done, so queued at the end again
    EXPECT_EQ(paths[0], folder(1));

    const OwedQueue::Checkpoint before = queue.checkpoint();
    queue.add("/docs/undone", OwedSection::Updated);
    queue.add(folder(100), OwedSection::Deleted);
    queue.rollBackTo(before);
    queue.add(folder(5), OwedSection::Added);  // still queued: merged
    queue.add("/docs/undone", OwedSection::Updated);
    EXPECT_EQ(queue.pairCount(), 101u);
    EXPECT_EQ(pathsOf(queue, OwedSection::Updated), std::vector<std::string>{"/docs/undone"});
    EXPECT_TRUE(queue.pairsOf(OwedSection::Added).empty());
}

TEST(OwedQueueIndexTest, ForgettingTheIndexChangesNoAnswer)
{
    OwedQueue queue;
    for (size_t i = 0; i < 1000; ++i) {
        queue.add(folder(i), OwedSection::Added);
    }
    queue.forgetQueuedPaths();
    for (size_t i = 500; i < 1500; ++i) {
        queue.add(folder(i), OwedSection::Added);
    }
    EXPECT_EQ(queue.pairCount(), 1500u);
}

}  // namespace
