// A test server started as a python3 subprocess: the script prints its port
// on the first line of standard output. The server is stopped when the object
// goes away (SIGTERM, then SIGKILL when it does not end within 3 s), also
// when a test fails. Its standard input is a pipe held open by this process
// only; the scripts end themselves when it reaches end of file, so a test
// process that crashes or is killed leaves no server behind.
//
// With a control folder (scripts that take one as their last argument:
// http_server.py) the server logs each request as "METHOD PATH" and can be
// told to cut one named file off in the middle of its body.
//
// The server's side of its connections, read from /proc/net/tcp, tells
// whether a client ended a request the server still holds.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_env.h"
#include "tests/tavrix/tavrix_test_util.h"

extern char** environ;

namespace kel::test {

class ServerProcess {
public:
    // script: path relative to the repository root; args after it, then
    // the control folder when withControl.
    ServerProcess(const std::string& script, const std::vector<std::string>& args, bool withControl = false) {
        std::vector<std::string> argv = {python(), "-u", sourceDir() + "/" + script};
        argv.insert(argv.end(), args.begin(), args.end());
        if (withControl) {
            control_ = std::make_unique<TempDir>();
            argv.push_back(control_->path());
        }
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);

        // Close-on-exec everywhere, so no other child (a second server, a
        // std::system call) inherits an end of these pipes.
        int out[2];
        int in[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        if (pipe2(in, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&pid_, cargv[0], &actions, nullptr, cargv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(in[0]);
        if (rc != 0) {
            pid_ = -1;
            close(out[0]);
            close(in[1]);
            return;
        }
        stdinPipe_ = in[1];

        // The port line, or the end of the output of a server that failed to
        // start; each wait for more of it capped as a hang guard only.
        std::string line;
        for (;;) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, kStartWaitMs) <= 0) break;
            char ch;
            if (read(out[0], &ch, 1) != 1 || ch == '\n') break;
            line += ch;
        }
        close(out[0]);
        port_ = std::atoi(line.c_str());
    }

    ~ServerProcess() {
        if (stdinPipe_ >= 0) close(stdinPipe_);
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 300; ++i) {
            if (waitpid(pid_, &status, WNOHANG) != 0) return;
            usleep(10000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    bool running() const { return pid_ > 0 && port_ > 0; }

    // Requests received so far ("METHOD PATH", in order); empty without a control folder.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        if (!control_) return lines;
        std::istringstream log(readFile(control_->file("requests.log")));
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        return lines;
    }
    void clearRequests() {
        if (control_) writeFile(control_->file("requests.log"), "");
    }
    // A GET of /files/NAME then sends only the first half of the body; an
    // empty name serves every file whole again.
    void cutOff(const std::string& name) {
        if (control_) writeFile(control_->file("cut"), name);
    }

private:
    // A server prints its port within seconds, also on a slow, busy machine.
    static constexpr int kStartWaitMs = 120000;

    std::unique_ptr<TempDir> control_;
    pid_t pid_ = -1;
    int port_ = 0;
    int stdinPipe_ = -1;
};

// The server's sockets of its connections on 127.0.0.1:port (in
// /proc/net/tcp), by inode, with their TCP state (01 established, 08 closed
// by the client and not yet by the server).
inline std::map<unsigned long, std::string> serverConnections(int port) {
    std::map<unsigned long, std::string> connections;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    char server[32];
    std::snprintf(server, sizeof server, "0100007F:%04X", unsigned(port));
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ..."
    char local[64], state[8];
    unsigned long inode = 0;
    while (std::getline(table, line))
        if (std::sscanf(line.c_str(), "%*s %63s %*s %7s %*s %*s %*s %*s %*s %lu", local, state, &inode) ==
                3 &&
            std::string(local) == server && inode != 0)
            connections[inode] = state;
    return connections;
}

// The inode of the server's socket of the one established connection on
// 127.0.0.1:port (a request it holds); 0 when there is none or more than one.
inline unsigned long heldRequest(int port) {
    unsigned long held = 0;
    int count = 0;
    for (const auto& [inode, state] : serverConnections(port))
        if (state == "01") {
            held = inode;
            ++count;
        }
    return count == 1 ? held : 0;
}

// True when the client ended the request whose server socket is inode
// (heldRequest) while the server still holds it: the connection is no longer
// established (closed by the client, or reset), and a process, the server,
// still has the socket open; a server that had ended the request would
// have closed it.
inline bool clientEndedHeldRequest(int port, unsigned long inode) {
    const auto connections = serverConnections(port);
    const auto found = connections.find(inode);
    if (found != connections.end() && found->second != "08") return false;
    const std::string socket = "socket:[" + std::to_string(inode) + "]";
    for (const auto& process : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", error)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(fd.path(), unreadable).string() == socket) return true;
        }
    }
    return false;
}

}  // namespace kel::test
