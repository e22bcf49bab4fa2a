// ASCII commands as the command interpreter calls them: the first byte picks
// a row of the command table, then the echo text and the argument text (each
// ended by a zero byte or the end of the input) go to its handler, which
// writes its reply to /dev/null. Every input starts from the default
// settings, the initial expert options and an empty per-user folder.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/settings/ascii_commands.h"
#include "engine/settings/expert_options.h"
#include "engine/settings/mib.h"
#include "fuzz/fuzz_support.h"

namespace {

std::FILE* g_out = nullptr;

struct ExpertOptions {
    std::int32_t vireo = advVireoRejectionFlagMode;
    std::uint8_t sbas = advSbasAidedPpp;
    std::uint8_t plova = advPlovaOption;
    std::int32_t phaseBias = advTcPhaseBiasMode;
    std::uint8_t fastReConvergence = NavCfg_fastReConvergence;
    std::int32_t rtk2 = advRtk2Mode;
    std::int32_t baseline = noiseModelBaselineKm;
    std::int32_t ionosphere = advIonosphereIntensity;

    void restore() const {
        advVireoRejectionFlagMode = vireo;
        advSbasAidedPpp = sbas;
        advPlovaOption = plova;
        advTcPhaseBiasMode = phaseBias;
        NavCfg_fastReConvergence = fastReConvergence;
        advRtk2Mode = rtk2;
        noiseModelBaselineKm = baseline;
        advIonosphereIntensity = ionosphere;
    }
};

const ExpertOptions& initialOptions() {
    static const ExpertOptions options;
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    initialOptions();
    g_out = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kel::fuzz::clearHomeFolder();
    Conf_resetToDefaults(mibRoot);
    initialOptions().restore();
    kel::fuzz::InputCursor in(data, size);
    const AsciiCommand& command = asciiCommandTable[in.byte() % ASCII_COMMAND_COUNT];
    const std::string echo = in.textUntil('\0');
    const std::string arguments = in.textUntil('\0');
    AsciiCmdContext context{0, 0};
    command.handler(g_out, echo.c_str(), arguments.c_str(), &context);
    return 0;
}
