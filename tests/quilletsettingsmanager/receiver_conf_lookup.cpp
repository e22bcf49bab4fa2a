// Prints the engine's value of one variable (Sys_getenv, which loads the
// per-user receiver.conf first): its bytes without a line end and exit code
// 0, or nothing and exit code 1 when it is unset.
#include <cstdio>
#include <cstring>

#include "engine/runtime/sys_env.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const char* value = Sys_getenv(argv[1]);
    if (value == nullptr) return 1;
    std::fwrite(value, 1, std::strlen(value), stdout);
    return 0;
}
