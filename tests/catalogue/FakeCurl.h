#pragma once
// A stand-in for libcurl, built as a shared library the client binds like the
// real one. It records every call and answers as its script says; the test
// reaches the same state by opening the same library file.
#include <cstddef>
#include <string>
#include <vector>

struct FakeCurlOption {
    int option = 0;
    long number = 0;                // options below 10000
    const void* pointer = nullptr;  // object and function options
    std::string text;               // the string options (URL, user agent, CA file), a list's first entry
};

struct FakeCurlState {
    // Script of the next transfers.
    bool initFails = false;
    std::vector<std::string> chunks;  // handed to the write function one by one
    int result = 0;                   // perform's result when all chunks were taken
    long status = 0;                  // what getinfo reports
    long osErrno = 0;                 // what getinfo reports as the failed connect's error number
    std::string errorText;            // written into the error buffer by perform
    bool hugeWrite = false;           // first hand the write function more than memory can hold
    // Run after each chunk is handed over, before the progress callback is asked.
    void (*afterChunk)(void* context) = nullptr;
    void* afterChunkContext = nullptr;
    int refusedOption = 0;  // setopt answers CURLE_UNKNOWN_OPTION (48) for this option

    // What happened.
    int globalInitCalls = 0;
    long globalInitFlags = -1;
    int initCalls = 0;
    int performCalls = 0;
    int cleanupCalls = 0;
    int slistFrees = 0;
    std::vector<FakeCurlOption> options;  // of the latest handle, in call order
    std::vector<int> infoRequests;        // of the latest handle
    bool cleanedUpSameHandle = false;     // cleanup got the handle init gave

    void resetScript() {
        initFails = false;
        chunks.clear();
        result = 0;
        status = 0;
        osErrno = 0;
        errorText.clear();
        hugeWrite = false;
        afterChunk = nullptr;
        afterChunkContext = nullptr;
        refusedOption = 0;
    }
};

extern "C" FakeCurlState* fakeCurlState();
