// receiver.conf as the engine reads it: the input becomes the per-user
// receiver.conf, the loaded state is forgotten and Sys_getenv loads the file
// and looks up names the engine asks for. Every input starts from the
// environment of the process start.
#include <cstdint>
#include <filesystem>

#include "engine/runtime/sys_env.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    std::filesystem::create_directories(kel::fuzz::homeFolder() + "/.vantoria");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kel::fuzz::restoreEnvironment();
    kel::fuzz::writeFile(kel::fuzz::homeFolder() + "/.vantoria/receiver.conf", data, size);
    Sys_resetForTests();
    for (const char* name : {"TAVRIX_URL", "TAVRIX_ALT_DB_LOCATION", "KEL_QUILLET_LOGFILE", "HOME", ""})
        Sys_getenv(name);
    Sys_getenv(nullptr);
    kel::fuzz::restoreEnvironment();
    return 0;
}
