// Message store dispatcher: puts one decoded message where it belongs
// (navigation store after plausibility checks, SBAS store, reference-station
// store, external-sensor store).
#pragma once

#include <cstdint>

#include "engine/driver/nav_engine_context.h"
#include "engine/navdecode/nav_store.h"
#include "engine/qbn/nav_message.h"

// tow: reception time of week in ms (0xFFFFFFFF not available); week
// (0xFFFF not available); leapSeconds (-128 not available); position: the
// position record handed to the correction stores; result: the result word
// of the correction stores. A correction or sensor message is the first use
// of the parts a deferred driver state left (PPECompute_completeEngine).
void store(std::uint32_t tow, std::uint16_t week, std::int8_t leapSeconds, void* position,
           const Kel::Nav::Message* message, SatNavStore* stores, NavEngineContext* context,
           std::uint32_t* result);
