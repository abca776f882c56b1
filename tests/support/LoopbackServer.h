/*
 * Runs a listening socket and one background thread that takes clients one after another: accept,
 * count, read the request head, answer as the mode says, close. The constructor does the setup on
 * the caller's thread, so the port is known as soon as it returns. From then on the test steers
 * and watches the thread through atomics: the stop flag, the release flag and the request count.
 * Waits in the thread have time limits, so that it comes back to look at the stop flag and the
 * destructor can join it.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support
{

// An HTTP server on 127.0.0.1 (a port of the system's choosing) for tests of
// clients: one canned answer to every request, given whole (kAnswer), given
// whole once the test calls Release (kHeld; every request after that at
// once), one byte every trickle interval (kTrickle), as a head announcing
// `endlessBytes` followed by zeros until the client lets go (kEndless), or
// a connection accepted and never answered (kSilent). Counts requests.
class LoopbackServer
{
public:
    enum class Mode { kAnswer, kSilent, kTrickle, kEndless, kHeld };

    // A failure to create, bind or listen leaves the port at 0 and starts no thread, so a test can
    // ask Listening() before it uses Base().
    LoopbackServer(Mode mode, std::string answer, int trickleMilliseconds = 200,
                   std::size_t endlessBytes = 100u * 1024u * 1024u)
        : fMode(mode), fAnswer(std::move(answer)), fTrickle(trickleMilliseconds),
          fEndlessBytes(endlessBytes)
    {
        fSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (fSocket < 0 ||
            bind(fSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fSocket, 8) != 0)
            return;
        socklen_t length = sizeof address;
        // Binding to port 0 lets the system choose; getsockname is what tells which port it chose.
        getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &length);
        fPort = ntohs(address.sin_port);
        // Started last, when the socket, the port and the members declared after fThread are all
        // initialised, since Serve reads them at once.
        fThread = std::thread([this] { Serve(); });
    }
    ~LoopbackServer()
    {
        // The order matters: the flag ends Serve's loops, and only after the join may this thread
        // touch fClients and close the listening socket that Serve polls.
        fStop.store(true);
        if (fThread.joinable())
            fThread.join();
        for (int client : fClients)
            close(client);
        if (fSocket >= 0)
            close(fSocket);
    }
    LoopbackServer(LoopbackServer const&) = delete;
    LoopbackServer& operator=(LoopbackServer const&) = delete;

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(fPort); }
    std::string Address() const { return Base() + "/vaxo.txt"; }
    int Requests() const { return fRequests.load(); }
    // kHeld: the answers go out from now on.
    void Release() { fReleased.store(true); }
    bool Listening() const { return fPort != 0; }

    static std::string Ok(std::string const& body, char const* contentType = "text/plain")
    {
        // Content-Length counts the body's bytes, so a body of "abc" announces 3.
        return std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + contentType +
               "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

private:
    void Serve()
    {
        while (!fStop.load()) {
            pollfd waiting{fSocket, POLLIN, 0};
            // The 20 ms limit bounds how long an idle server takes to notice the stop flag; a
            // plain accept would block until a client came.
            if (poll(&waiting, 1, 20) <= 0)
                continue;
            const int client = accept4(fSocket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // Counted on accept, before the head is read, so a test may see the count rise while
            // the answer is still to come.
            fRequests.fetch_add(1);
            if (fMode == Mode::kSilent) {
                fClients.push_back(client); // held open, never answered
                continue;
            }
            // Read the request head, then answer and close.
            std::string request;
            char buffer[1024];
            // Ends at the blank line that closes the head, after 2 seconds without data, or when
            // the client closes its side. The answer is attempted in all three cases, and a
            // request body is not waited for.
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd readable{client, POLLIN, 0};
                if (poll(&readable, 1, 2000) <= 0)
                    break;
                const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            switch (fMode) {
            case Mode::kTrickle:
                // One byte per interval: at the default 200 ms, an answer of 50 bytes takes about
                // 10 seconds.
                for (std::size_t i = 0; i < fAnswer.size() && !fStop.load(); i++) {
                    if (!Send(client, fAnswer.data() + i, 1))
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(fTrickle));
                }
                break;
            case Mode::kEndless: {
                const std::string head =
                    "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                    "Content-Length: " +
                    std::to_string(fEndlessBytes) + "\r\nConnection: close\r\n\r\n";
                if (!Send(client, head.data(), head.size()))
                    break;
                const std::string zeros(65536, '\0');
                // The zeros go out in blocks of 64 KiB, so the whole body is never in memory; the
                // default 100 MiB makes 1600 blocks.
                std::size_t left = fEndlessBytes;
                while (left > 0 && !fStop.load()) {
                    const std::size_t part = std::min(left, zeros.size());
                    if (!Send(client, zeros.data(), part))
                        break;
                    left -= part;
                }
                break;
            }
            case Mode::kHeld:
                // fReleased is never set back, so later requests pass straight through. If the
                // stop flag ends the wait instead, Send gives up before sending anything.
                while (!fReleased.load() && !fStop.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                (void)Send(client, fAnswer.data(), fAnswer.size());
                break;
            // Only kAnswer comes here, as kSilent has already gone back to accepting.
            default:
                (void)Send(client, fAnswer.data(), fAnswer.size());
                break;
            }
            shutdown(client, SHUT_RDWR);
            close(client);
        }
    }

    // False once the client has gone (or the server stops).
    bool Send(int client, char const* data, std::size_t size)
    {
        // send may take only part of the data, so the loop carries on from what has been sent. The
        // 50 ms poll lets a client that has stopped reading hold the thread no longer than until
        // the stop flag is set.
        std::size_t sent = 0;
        while (sent < size && !fStop.load()) {
            pollfd writable{client, POLLOUT, 0};
            if (poll(&writable, 1, 50) <= 0)
                continue;
            // Without MSG_NOSIGNAL, writing to a client that has hung up would raise SIGPIPE and
            // by default end the whole test program.
            const ssize_t put = send(client, data + sent, size - sent, MSG_NOSIGNAL);
            if (put <= 0)
                return false;
            sent += static_cast<std::size_t>(put);
        }
        return sent == size;
    }

    Mode fMode;
    std::string fAnswer;
    int fTrickle;
    std::size_t fEndlessBytes;
    int fSocket = -1;
    int fPort = 0;
    std::thread fThread;
    std::atomic<bool> fStop{false};
    std::atomic<bool> fReleased{false};
    std::atomic<int> fRequests{0};
    std::vector<int> fClients; // the server thread's own until it is joined
};

} // namespace test_support
