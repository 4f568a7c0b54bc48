/*
 * Maps the device's absolute paths to folders under VELK_ROOT and does the file work of laying
 * them out there. resetSandbox() deletes the old tree before makeDirs() builds the new one, so it
 * has to run before files are written. Failures to create, write or install end in fail(), which
 * aborts.
 */
#include "support/bench_sandbox.h"

#include "velk_build_config.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace benchsupport {

std::string sandboxRoot()
{
    return VELK_ROOT;
}

std::string rooted(const std::string& absolutePath)
{
    return sandboxRoot() + absolutePath;
}

void resetSandbox()
{
    const std::string root = sandboxRoot();
    // Checked before remove_all, which would otherwise delete the machine's own tree for "/".
    if (root.empty() || root == "/") {
        fail("VELK_ROOT is empty: configure the benchmark build with -DVELK_ROOT=<build>/sandbox");
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    for (const char* dir :
         {"/usr/velk/etc", "/usr/velk/bin", "/var/run", "/var/services", "/var/lib/velk"}) {
        makeDirs(rooted(dir));
    }
}

void makeDirs(const std::string& path)
{
    std::error_code error;
    // A folder that already exists is no error here.
    fs::create_directories(path, error);
    if (error) {
        fail("cannot create " + path + ": " + error.message());
    }
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Closed before the check, since buffered bytes may fail to reach the disk only now.
    out.close();
    if (!out) {
        fail("cannot write " + path);
    }
}

void removeFile(const std::string& path)
{
    // The result is ignored, so a missing file is fine.
    unlink(path.c_str());
}

void copyExecutable(const std::string& from, const std::string& to)
{
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (!error) {
        fs::permissions(to,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        error);
    }
    if (error) {
        fail("cannot install " + to + ": " + error.message());
    }
}

void fail(const std::string& message)
{
    std::fprintf(stderr, "benchmark setup failed: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace benchsupport
