#include "tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "tool_command.h"

extern char** environ;

namespace tooltest {

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        read = fds[0];
        write = fds[1];
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    void closeRead()
    {
        if (read >= 0) {
            close(read);
            read = -1;
        }
    }
    void closeWrite()
    {
        if (write >= 0) {
            close(write);
            write = -1;
        }
    }
};

std::vector<std::string> commandLine(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command(std::begin(kToolCommandPrefix), std::end(kToolCommandPrefix));
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

pid_t spawnTool(const std::vector<std::string>& command, Pipe& in, Pipe& out, Pipe& err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);

    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("cannot start " + command[0]);
    }
    return pid;
}

// Feeds the input and drains both outputs at once, so that a tool that
// prints a lot never blocks on a full pipe.
void exchange(const std::string& input, Pipe& in, Pipe& out, Pipe& err, ToolResult& result)
{
    in.closeRead();
    out.closeWrite();
    err.closeWrite();
    std::string::size_type sent = 0;
    if (input.empty()) {
        in.closeWrite();
    }
    while (out.read >= 0 || err.read >= 0) {
        pollfd fds[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("poll failed");
        }
        if (fds[2].revents != 0) {
            const ssize_t wrote = write(in.write, input.data() + sent, input.size() - sent);
            sent += wrote > 0 ? static_cast<std::string::size_type>(wrote) : 0;
            if (wrote < 0 || sent == input.size()) {
                in.closeWrite();
            }
        }
        Pipe* sources[2] = {&out, &err};
        std::string* sinks[2] = {&result.out, &result.err};
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t got = read(sources[i]->read, chunk, sizeof chunk);
            if (got > 0) {
                sinks[i]->append(chunk, static_cast<std::string::size_type>(got));
            } else if (got == 0 || errno != EINTR) {
                sources[i]->closeRead();
            }
        }
    }
    in.closeWrite();
}

int waitForExit(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ToolResult runTool(const std::vector<std::string>& arguments, const std::string& input)
{
    // A tool that stops reading its input must fail the test, not kill it.
    signal(SIGPIPE, SIG_IGN);
    Pipe in, out, err;
    const pid_t pid = spawnTool(commandLine(arguments), in, out, err);
    ToolResult result;
    exchange(input, in, out, err, result);
    result.exitStatus = waitForExit(pid);
    return result;
}

std::string describe(const std::vector<std::string>& arguments, const ToolResult& result)
{
    std::string text = "velk-indexfolder";
    for (const std::string& argument : arguments) {
        text += " '" + argument + "'";
    }
    return text + "\nexit status " + std::to_string(result.exitStatus) + "\n--- stdout\n" +
           result.out + "--- stderr\n" + result.err;
}

}  // namespace tooltest
