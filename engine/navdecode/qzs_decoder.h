// QZSS frame decoder (IS-QZSS-PNT: the L1 C/A subframes share the LNAV
// layouts of IS-GPS-200 20.3.3): QZSS L1 C/A frames go through the LNAV
// decoder with the QZSS state; L2C and L5 frames yield nothing.
#pragma once

#include <cstdint>

#include "engine/navdecode/nav_store.h"
#include "engine/qbn/nav_message.h"

// The router's entry for frame kinds 17, 18 and 19; pending word as in
// gps_nav_decoder.h.
bool SatNav_QZSDecode(QZSDecoderState* state, const SatNavRawFrame* frame, Kel::Nav::Message* message,
                      std::int32_t* length, std::uint32_t* pending);
// Whether the frame's satellite supplies, or now becomes the supplier of,
// QZSS almanac pages (L1 C/A only; 30 s window; healthy = health below 32).
bool SatNav_QZSAcceptParamSource(QZSDecoderState* state, const SatNavRawFrame* frame);
