#pragma once

#include <cstdio>
#include <string>

namespace parlox::testing {

// What a shell command printed on its standard output; empty when it could
// not be run.
inline std::string commandOutput(const std::string& line) {
    std::string out;
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

}  // namespace parlox::testing
