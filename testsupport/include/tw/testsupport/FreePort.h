// Loopback TCP ports for the servers, relays and proxies that tests and benchmarks start. A
// port found free and then let go can be found free by another test at once, and the second
// program to listen on it finds it taken: so each port is claimed for the life of the
// process, by an abstract local socket named after it that the system drops when the process
// ends. testsupport/python/serverenv.py claims the Python tests' ports the same way.
#pragma once

#include <stddef.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tw::testing {

// The ports to choose from: below the system's range for the local ends of outgoing
// connections, so that no connection takes one as its own end meanwhile (above it when the
// range starts too low).
inline std::pair<int, int> TestPortRange() {
    int low = 32768, high = 60999;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d %d", &low, &high) != 2) low = 32768, high = 60999;
        std::fclose(f);
    }
    if (low > 11000) return {10000, low - 1};
    if (high < 64535) return {high + 1, 65535};
    return {1024, 65535};
}

// A loopback TCP port nobody listens on, claimed for the life of this process; 0 when none
// is free.
inline int FreeLoopbackPort() {
    static std::vector<int> claims;  // held until the process ends
    static std::mt19937 pick(std::random_device{}() ^ unsigned(getpid()));
    auto [low, high] = TestPortRange();
    for (int attempt = 0; attempt < 2000; ++attempt) {
        int port = low + int(pick() % unsigned(high - low + 1));
        int claim = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (claim < 0) return 0;
        sockaddr_un name{};
        name.sun_family = AF_UNIX;
        std::string text = "tw-test-port-" + std::to_string(port);
        std::memcpy(name.sun_path + 1, text.data(), text.size());
        auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + text.size());
        if (bind(claim, reinterpret_cast<sockaddr*>(&name), length) != 0) {
            close(claim);
            continue;
        }
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(std::uint16_t(port));
        bool free = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (s >= 0) close(s);
        if (!free) {
            close(claim);
            continue;
        }
        claims.push_back(claim);
        return port;
    }
    return 0;
}

}  // namespace tw::testing
