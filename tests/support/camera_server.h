// A network camera on loopback, owned by the test: camera_server.py (RTSP
// through GStreamer's RTSP server, or MJPEG over HTTP through Python's
// http.server) run by Debian's python3 in a child process. The script is
// built into the test program and written to a private folder before each
// start, so the test also runs as a user who cannot read the source tree.
// Waits are bounded looks; Stop() ends the server with SIGTERM (SIGKILL if
// it does not go) and reaps it, as does the destructor.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "camera_server_script.h"  // kCameraServerScript, kCameraServerPython
#include "support/tempdir.h"

namespace testsupport {

class TCameraServer {
public:
    // protocol "rtsp" or "http"; codec "h264", "h265" or "mjpeg".
    TCameraServer(std::string protocol, std::string codec, int width = 1280, int height = 720, int fps = 10)
        : fProtocol(std::move(protocol)), fCodec(std::move(codec)), fWidth(width), fHeight(height), fFps(fps) {
        std::ofstream(fDir / "camera_server.py") << kCameraServerScript;
    }
    ~TCameraServer() { Stop(); }
    TCameraServer(const TCameraServer&) = delete;
    TCameraServer& operator=(const TCameraServer&) = delete;

    // Starts the server, on the port of the previous start if there was one,
    // and waits for it to listen: up to 150 looks of 100 ms.
    bool Start() {
        Stop();
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return false;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return false;
        }
        const std::vector<std::string> args = {kCameraServerPython, fDir / "camera_server.py", fProtocol, fCodec,
                                               "--port", std::to_string(fPort), "--width", std::to_string(fWidth),
                                               "--height", std::to_string(fHeight), "--fps", std::to_string(fFps)};
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        fPid = fork();
        if (fPid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        fStdin = in[1];  // closing it ends the server, however the test ends
        std::string text;
        bool ready = false;
        for (int look = 0; look < 150 && fPid > 0 && !ready; ++look) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buffer[256];
                const ssize_t n = read(out[0], buffer, sizeof buffer);
                if (n <= 0) break;  // it ended
                text.append(buffer, static_cast<size_t>(n));
                const size_t at = text.find("ready ");
                const size_t end = text.find('\n', at);
                if (at != std::string::npos && end != std::string::npos) {
                    fPort = std::stoi(text.substr(at + 6, end - at - 6));
                    ready = true;
                }
            }
        }
        close(out[0]);
        if (!ready) Stop();
        return ready;
    }

    void Stop() {
        if (fPid > 0) {
            kill(fPid, SIGTERM);
            int status = 0;
            bool gone = false;
            for (int look = 0; look < 100 && !gone; ++look) {
                gone = waitpid(fPid, &status, WNOHANG) == fPid;
                if (!gone) usleep(50 * 1000);
            }
            if (!gone) {
                kill(fPid, SIGKILL);
                waitpid(fPid, &status, 0);
            }
            fPid = -1;
        }
        if (fStdin >= 0) close(fStdin);
        fStdin = -1;
    }

    int Port() const { return fPort; }
    std::string Url() const { return fProtocol + "://127.0.0.1:" + std::to_string(fPort) + "/cam"; }

private:
    const std::string fProtocol, fCodec;
    const int fWidth, fHeight, fFps;
    TempDir fDir;
    int fPort = 0;
    pid_t fPid = -1;
    int fStdin = -1;
};

}  // namespace testsupport
