// Named user configurations as the configuration commands read them: the
// input becomes the file of the configuration "fuzz" in the per-user folder;
// it is opened and read line by line with a line buffer whose size the last
// input byte picks, and the first arguments of each line are taken out as
// the command interpreter takes them.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/settings/conf_records.h"
#include "engine/settings/rx_user_config.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = rxusrcfg_path("fuzz");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    kel::fuzz::writeFile(path, data, size);
    const std::size_t lineSize = size > 0 ? 1 + data[size - 1] : 256;
    RxUserConfig config{};
    if (rxusrcfg_asciiReadInit(&config, "fuzz", nullptr, 0) != 0) return 0;
    std::vector<char> line(lineSize);
    std::vector<char> argument(CMDTRANSL_ARGUMENT_MAX + 1);
    while (rxusrcfg_asciiRead(&config, line.data(), line.size()) > 0) {
        for (int n = 0; n < 4; ++n)
            CmdTransl_getArgument(line.data(), n, 0, argument.data(), argument.size());
    }
    rxusrcfg_asciiReadClose(&config);
    return 0;
}
