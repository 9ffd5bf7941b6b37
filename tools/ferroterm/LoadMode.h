#pragma once

#include "TerminalText.h"

#include <cstdint>
#include <string>

// Many terminals in a closed loop against one server, with the figures at the end.
struct LoadOptions
{
    std::string host;
    std::string port;
    int terminals = 100;
    std::string from; // first source address; empty: 127.0.0.2 for a loopback server
    std::string request; // one request sent over and over
    std::string requestsFile; // requests taken in turn from a file
    std::string keysFile; // generated requests: pattern with a random key of this file
    std::string pattern; // with {key} and {n}; default "Q11{key}" (or "GET {key}" for Redis)
    double seconds = 10;
    uint64_t count = 0;
    double warmup = 0;
    int timeoutMs = 5000;
    bool redis = false; // Redis inline commands and replies
    bool crlf = false;
    bool quiet = false;
    long serverPid = 0;
    double rate = 0; // requests per second over all terminals; 0: closed loop
    unsigned seed = 1;
    Encoding encoding = Encoding::Windows1252;
};

// Runs the load and prints its figures; the exit status is 0 when no request went wrong.
int runLoad(const LoadOptions& options);
