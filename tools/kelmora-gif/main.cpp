// kelmora-gif: the command line handed to the tool's library.
#include <iostream>
#include <string>
#include <vector>

#include "gifcli/GifCli.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // With argc 0 there is no program name to skip, and the range is empty.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = kelmora::gifcli::Run(args, std::cout, std::cerr);
    // Flushing first brings out write errors still hidden in the buffer.
    std::cout.flush();
    if (!std::cout && status == 0) {
        std::cerr << "kelmora-gif: cannot write to standard output\n";
        return 1;
    }
    return status;
}
