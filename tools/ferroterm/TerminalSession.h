#pragma once

#include "TerminalText.h"

#include <string>

// One terminal talking to the server: a person typing requests, or a script of them.
struct SessionOptions
{
    std::string host;
    std::string port;
    std::string from; // local address to connect from; empty: the system's choice
    int waitMs = 2000; // how long a request waits for its reply
    bool crlf = false; // end requests with CR LF, as some terminals are set up to
    Encoding encoding = Encoding::Windows1252;
    std::string script; // a file of requests ("-" for standard input); empty: interactive
};

// Interactive: each line of standard input is one request; each reply is printed as it comes.
// Script: each line of the file is one request, printed with its reply ("> " and "< ").
// Returns the exit status: 0, or 1 when the connection failed or the server closed it.
int runSession(const SessionOptions& options);
