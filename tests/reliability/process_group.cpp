// SPDX-License-Identifier: MIT
#include "process_group.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <ctime>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace applyproof {

namespace {

// How long the members of a killed group may take to disappear.
constexpr double kGroupGoneSeconds = 10.0;

bool waitNoHang(pid_t pid, int& status)
{
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return true;
        }
        if (done == 0) {
            return false;
        }
        if (errno != EINTR) {
            throw std::runtime_error("waitpid: " + std::to_string(errno));
        }
    }
}

// Whether a process of the group still runs (a zombie has ended: it writes
// nothing more), from /proc: without the reaper role the group's orphans are
// init's children, which waitpid here cannot see.
bool groupHasLiveMembers(pid_t group)
{
    if (kill(-group, 0) != 0) {
        return false;
    }
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return true;
    }
    bool live = false;
    while (const dirent* entry = readdir(processes)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') {
            continue;
        }
        char path[sizeof "/proc//stat" + sizeof entry->d_name];
        snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        FILE* stat = fopen(path, "r");
        if (stat == nullptr) {
            continue;
        }
        char text[512];
        const size_t length = fread(text, 1, sizeof text - 1, stat);
        fclose(stat);
        text[length] = '\0';
        // "pid (name) state ppid pgrp ...": the name may hold anything.
        const char* afterName = strrchr(text, ')');
        char state = 0;
        int parent = 0;
        int memberOf = 0;
        if (afterName != nullptr &&
            sscanf(afterName + 1, " %c %d %d", &state, &parent, &memberOf) == 3 &&
            memberOf == group && state != 'Z' && state != 'X') {
            live = true;
            break;
        }
    }
    closedir(processes);
    return live;
}

// Pauses that start short, for waits whose end comes within microseconds
// most of the time.
class Backoff {
public:
    void pause()
    {
        sleepSeconds(seconds_);
        seconds_ = seconds_ * 2 > 0.002 ? 0.002 : seconds_ * 2;
    }

private:
    double seconds_ = 0.00005;
};

}  // namespace

bool stopAsked(int fd)
{
    pollfd asked{fd, POLLIN, 0};
    return poll(&asked, 1, 0) > 0;
}

void sleepSeconds(double seconds)
{
    if (seconds <= 0) {
        return;
    }
    timespec left{
        static_cast<time_t>(seconds),
        static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool becomeSubreaper()
{
    return prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
}

GroupChild::GroupChild(const std::function<int()>& body, Descendants descendants)
{
    int watch[2] = {-1, -1};
    // The read end is this process's alone; the write end, without
    // O_CLOEXEC, goes to the child and on to every program it starts.
    if (descendants == Descendants::Watched && pipe2(watch, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe: " + std::to_string(errno));
    }
    if (watch[1] >= 0 && fcntl(watch[1], F_SETFD, 0) != 0) {
        close(watch[0]);
        close(watch[1]);
        throw std::runtime_error("fcntl: " + std::to_string(errno));
    }
    try {
        pid_ = testsupport::startChild([&body] {
            setpgid(0, 0);
            return body();
        });
    } catch (...) {
        if (watch[0] >= 0) {
            close(watch[0]);
            close(watch[1]);
        }
        throw;
    }
    // Also from this side, so that the group exists before the first kill.
    setpgid(pid_, pid_);
    if (watch[0] >= 0) {
        close(watch[1]);
        descendantsFd_ = watch[0];
    }
}

GroupChild::~GroupChild()
{
    if (!reaped_) {
        try {
            finish(0);
        } catch (...) {
        }
    }
    if (descendantsFd_ >= 0) {
        close(descendantsFd_);
    }
}

bool GroupChild::ended()
{
    if (!reaped_ && waitNoHang(pid_, status_)) {
        reaped_ = true;
    }
    return reaped_;
}

void GroupChild::killGroup()
{
    kill(-pid_, SIGKILL);
}

void GroupChild::killChild()
{
    if (!reaped_) {
        kill(pid_, SIGKILL);
    }
}

bool GroupChild::awaitDescendants(double timeoutSeconds)
{
    if (descendantsFd_ < 0) {
        return true;
    }
    const double deadline = secondsNow() + timeoutSeconds;
    for (;;) {
        // Nothing is ever written: the read ends (0) once no writer is left.
        pollfd ended{descendantsFd_, POLLIN, 0};
        const double left = deadline - secondsNow();
        if (left <= 0) {
            return false;
        }
        const int ready = poll(&ended, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno != EINTR) {
            throw std::runtime_error("poll: " + std::to_string(errno));
        }
        char byte;
        if (ready > 0 && read(descendantsFd_, &byte, 1) <= 0) {
            return true;
        }
    }
}

int GroupChild::finish(double timeoutSeconds)
{
    const double deadline = secondsNow() + timeoutSeconds;
    Backoff backoff;
    while (!ended()) {
        if (secondsNow() >= deadline) {
            killGroup();
            while (!ended()) {
                backoff.pause();
            }
            break;
        }
        backoff.pause();
    }
    reapGroup();
    return status_;
}

void GroupChild::reapGroup()
{
    // Programs the child started may outlive it (an indexer run that killed
    // its parent, one that was running at the kill): they end here.
    killGroup();
    const double start = secondsNow();
    Backoff backoff;
    while (secondsNow() < start + kGroupGoneSeconds) {
        int status = 0;
        const pid_t done = waitpid(-pid_, &status, WNOHANG);
        if (done > 0 || (done < 0 && errno == EINTR)) {
            continue;
        }
        if (done < 0 && !groupHasLiveMembers(pid_)) {
            // No child of this process is left in the group, and the
            // orphans that init has not reaped yet are dead already.
            return;
        }
        backoff.pause();
    }
}

}  // namespace applyproof
