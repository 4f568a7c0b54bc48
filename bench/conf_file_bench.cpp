// IndexFolderConfOpen and IndexFolderConfSave of 10,000 entries against
// their floors: for the open, an input file stream and jsoncpp's own parse
// of the same file; for the save, jsoncpp's styled text and what a crash-safe
// replacement cannot do without (write a temporary file, fsync it, rename it
// over the file, fsync the directory).
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <velk/indexutils.h>

#include "support/bench_sandbox.h"
#include "support/entry_lists.h"
#include "support/device_setup.h"
#include "support/pair_report.h"
#include "support/paired_run.h"

namespace {

constexpr std::size_t kEntries = 10000;

const std::string& confFile()
{
    static const std::string path = benchsupport::rooted("/usr/velk/etc/index_folder.conf");
    return path;
}

// A file of its own beside the configuration file: same file system, same
// directory to sync.
const std::string& floorFile()
{
    static const std::string path = benchsupport::rooted("/usr/velk/etc/floor.conf");
    return path;
}

const Json::Value& savedList()
{
    static const Json::Value list = benchsupport::folderList(0, kEntries, 100);
    return list;
}

// Other benchmarks of this process write the configuration file too, and
// runs are interleaved: each run of a benchmark here saves the list first.
const Json::Value& storedList()
{
    benchsupport::prepareHostDevice();
    const Json::Value& folders = savedList();
    if (VELKIndexUtils::IndexFolderConfSave(folders) != 0) {
        benchsupport::fail("IndexFolderConfSave failed");
    }
    if (VELKIndexUtils::IndexFolderConfOpen() != folders) {
        benchsupport::fail("IndexFolderConfOpen does not give back the saved list");
    }
    return folders;
}

Json::Value parseLikeTheFloor(const std::string& path)
{
    Json::Value result;
    std::ifstream in(path);
    Json::Reader reader;
    reader.parse(in, result, true);
    return result;
}

void writeAll(int fd, const std::string& text)
{
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            benchsupport::fail("write failed");
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
}

void saveLikeTheFloor(const Json::Value& folders, const std::string& path)
{
    const std::string text = folders.toStyledString();
    const std::string temp = path + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        benchsupport::fail("cannot open " + temp);
    }
    writeAll(fd, text);
    fsync(fd);
    close(fd);
    if (rename(temp.c_str(), path.c_str()) != 0) {
        benchsupport::fail("cannot rename " + temp);
    }
    const int dirFd =
        open(benchsupport::rooted("/usr/velk/etc").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    fsync(dirFd);
    close(dirFd);
}

void openAgainstFloor(benchmark::State& state)
{
    storedList();
    if (parseLikeTheFloor(confFile()) != savedList()) {
        benchsupport::fail("the floor's parse differs from the saved list");
    }
    benchsupport::runPaired(
        state, {{}, [] { benchmark::DoNotOptimize(VELKIndexUtils::IndexFolderConfOpen()); }},
        {{}, [] { benchmark::DoNotOptimize(parseLikeTheFloor(confFile())); }});
}

void saveAgainstFloor(benchmark::State& state)
{
    const Json::Value& folders = storedList();
    benchsupport::runPaired(state,
                            {{},
                             [&] {
                                 if (VELKIndexUtils::IndexFolderConfSave(folders) != 0) {
                                     benchsupport::fail("IndexFolderConfSave failed");
                                 }
                             }},
                            {{}, [&] { saveLikeTheFloor(folders, floorFile()); }});
    if (parseLikeTheFloor(floorFile()) != folders) {
        benchsupport::fail("the floor's file does not hold the list");
    }
}

const bool registered = [] {
    benchsupport::registerPaired("conf/IndexFolderConfOpen_vs_floor/10000", &openAgainstFloor,
                                 benchmark::kMillisecond);
    benchsupport::registerPaired("conf/IndexFolderConfSave_vs_floor/10000", &saveAgainstFloor,
                                 benchmark::kMillisecond);
    benchreport::addComparison(
        {"IndexFolderConfOpen 10000 entries vs floor", "conf/IndexFolderConfOpen_vs_floor/10000",
         "floor: ifstream + Json::Reader::parse", benchreport::Target::AtMost, 1.1, true});
    benchreport::addComparison({"IndexFolderConfSave 10000 entries vs floor",
                                "conf/IndexFolderConfSave_vs_floor/10000",
                                "floor: toStyledString + write + fsync + rename + dir fsync",
                                benchreport::Target::AtMost, 1.1, true});
    return true;
}();

}  // namespace
