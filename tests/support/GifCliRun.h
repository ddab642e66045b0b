#pragma once
// kelmora-gif run in-process, with its exit status and what it wrote.
#include <sstream>
#include <string>
#include <vector>

#include "gifcli/GifCli.h"

namespace kelmora {

struct RunResult {
    int Status;
    std::string Out, Err;
};

inline RunResult RunTool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = gifcli::Run(args, out, err);
    return {status, out.str(), err.str()};
}

} // namespace kelmora
