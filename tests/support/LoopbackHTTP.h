#pragma once

// One HTTP exchange with a server on the loopback interface, over a plain
// socket: the request goes out as given, the reply is read to the end of
// the connection (the servers under test answer once and close). Every wait
// is bounded, so a server that hangs fails the test instead of ctest.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace test_support
{

struct HTTPReply {
    int status = 0;      // 0 when no status line arrived
    std::string headers; // the header lines, CRLF-separated
    std::string body;

    // The value of the first header of that name (compared without case),
    // empty when there is none.
    std::string Header(const std::string& name) const
    {
        std::size_t start = 0;
        while (start < headers.size()) {
            std::size_t end = headers.find("\r\n", start);
            if (end == std::string::npos)
                end = headers.size();
            const std::string line = headers.substr(start, end - start);
            const std::size_t colon = line.find(':');
            if (colon == name.size()) {
                bool same = true;
                for (std::size_t i = 0; i < colon && same; ++i)
                    same = std::tolower(static_cast<unsigned char>(line[i])) ==
                           std::tolower(static_cast<unsigned char>(name[i]));
                if (same) {
                    std::size_t value = colon + 1;
                    while (value < line.size() && line[value] == ' ')
                        ++value;
                    return line.substr(value);
                }
            }
            start = end + 2;
        }
        return {};
    }
};

// A connected socket to 127.0.0.1:port, or -1.
inline int ConnectLoopback(int port)
{
    const int socketFD = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFD < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socketFD, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(socketFD);
        return -1;
    }
    return socketFD;
}

// Sends `request` as it is and reads the reply until the server closes the
// connection. 0 when a whole reply (status line, headers and, where given,
// Content-Length bytes of body) arrived within `limit`; -1 otherwise, with
// what did arrive in `reply`. A server may answer before it has read the
// whole request (a refused body): sending then stops and the answer counts.
inline int ExchangeRaw(int port, const std::string& request, HTTPReply& reply,
                       std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    reply = HTTPReply();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto left = [&] {
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return rest.count() > 0 ? static_cast<int>(rest.count()) : 0;
    };
    const int socketFD = ConnectLoopback(port);
    if (socketFD < 0)
        return -1;

    std::size_t sent = 0;
    while (sent < request.size()) {
        pollfd descriptor{socketFD, POLLOUT, 0};
        if (poll(&descriptor, 1, left()) <= 0)
            break;
        const ssize_t count =
            send(socketFD, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            break;
        sent += static_cast<std::size_t>(count);
    }

    std::string received;
    for (;;) {
        pollfd descriptor{socketFD, POLLIN, 0};
        const int timeLeft = left();
        if (timeLeft <= 0 || poll(&descriptor, 1, timeLeft) <= 0)
            break;
        char buffer[65536];
        const ssize_t count = recv(socketFD, buffer, sizeof buffer, 0);
        if (count <= 0)
            break; // closed, or reset after the answer
        received.append(buffer, static_cast<std::size_t>(count));
    }
    close(socketFD);

    const std::size_t headEnd = received.find("\r\n\r\n");
    if (received.compare(0, 5, "HTTP/") != 0 || headEnd == std::string::npos)
        return -1;
    const std::size_t space = received.find(' ');
    reply.status = std::atoi(received.c_str() + space + 1);
    const std::size_t firstLineEnd = received.find("\r\n");
    reply.headers = firstLineEnd < headEnd
                        ? received.substr(firstLineEnd + 2, headEnd - firstLineEnd - 2)
                        : std::string();
    reply.body = received.substr(headEnd + 4);
    const std::string length = reply.Header("Content-Length");
    if (!length.empty() && reply.body.size() != std::strtoull(length.c_str(), nullptr, 10))
        return -1;
    return 0;
}

// A request with a body of exactly `body` (Content-Length always given).
inline int Exchange(int port, const std::string& method, const std::string& target,
                    const std::string& body, HTTPReply& reply)
{
    const std::string request = method + " " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Content-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    return ExchangeRaw(port, request, reply);
}

} // namespace test_support
