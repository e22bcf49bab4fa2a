// Shared steps of the RTCM 3 store functions.
#include "engine/corrections/rtcm3_store_common.h"

#include <cstring>

#include "engine/corrections/diffcorr_store.h"
#include "engine/corrections/rtk_epoch_assembly.h"

std::uint64_t rtcm3RoverTime(const DiffCorrStoreArgs& args) {
    return static_cast<std::uint64_t>(args.timeHigh) << 32 | args.timeLow;
}

Xyz rtcm3RoverPosition(const DiffCorrStoreArgs& args) {
    if (args.position == nullptr) return Xyz();
    double xyz[3];
    std::memcpy(xyz, args.position, sizeof xyz);
    return Xyz(xyz[0], xyz[1], xyz[2]);
}

BaseStation* rtcm3Station(DiffCorrContext* context, std::uint16_t stationId, const DiffCorrStoreArgs& args,
                          const Xyz* stationPosition) {
    const Xyz rover = rtcm3RoverPosition(args);
    return getBaseStation(context, stationId, rtcm3RoverTime(args), &rover, stationPosition, kCorrTypeRtcm3);
}

BaseStation* rtcm3StartEpoch(DiffCorrContext* context, std::uint16_t stationId, double t,
                             const DiffCorrStoreArgs& args) {
    BaseStation* base = rtcm3Station(context, stationId, args, nullptr);
    if (base != nullptr) rtkEpochTime(rtcm3RoverTime(args), t, context, base);
    return base;
}

void rtcm3CloseEpoch(DiffCorrContext* context, BaseStation* base, double t, std::uint8_t multipleMessage,
                     std::uint64_t roverTime) {
    RtkAssembly& a = base->assembly;
    a.time = t;
    a.closed = 0;
    a.multipleMessage = multipleMessage != 0 ? 1 : 0;
    rtkMessageStored(roverTime, context, base);
}
