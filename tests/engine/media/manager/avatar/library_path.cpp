// Puts the test avatar library's folder first on the loader path and starts
// the program again, before main: the loader reads the path only at start,
// and a run path would not serve a dlopen that a sanitizer's interceptor
// makes on the program's behalf.
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool PathFirst() {
    const std::string folder = LC_TEST_VIZMORA_DIR;
    const char* current = getenv("LD_LIBRARY_PATH");
    const std::string now = current ? current : "";
    if (now == folder || now.rfind(folder + ":", 0) == 0) return true;
    const std::string value = now.empty() ? folder : folder + ":" + now;
    setenv("LD_LIBRARY_PATH", value.c_str(), 1);
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\0', at);
        args.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    return false;  // the tests then fail on the missing library
}

const bool g_pathFirst = PathFirst();

}  // namespace
