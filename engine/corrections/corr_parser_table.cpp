// Correction parser table: the table of four slots and the ephemeris
// decoder state of correction streams.
#include "engine/corrections/corr_parser_table.h"

#include <cstring>

#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/trace.h"

static dbg_module_t s_dbgTable = {"navdatadecoder", "diffcorrdecoder", -1};
static dbg_module_t s_dbgEph = {"navdatadecoder", "diffcorrephdecoder", -1};

void DiffCorrEphDecoder_init(DiffCorrEphDecoderState* state) {
    dbg_ResolveModule(s_dbgEph);
    if (state == nullptr) return;
    std::memset(state, 0, sizeof *state);
    state->last = 0xFFFF;
    for (DiffCorrEphGps& e : state->gps) {
        e.issue = 0xFFFF;
        e.time = 0xFFFFFFFFu;
    }
    for (DiffCorrEphGlo& e : state->glo) {
        e.issue = 0xFFFFFFFFu;
        e.value = UNKNOWN_VALUE;
        e.time = 0xFFFFFFFFu;
    }
    for (DiffCorrEphGal& e : state->gal) {
        e.issue = 1024;
        e.health = 0xF000;
        e.sisa = 255;
        e.value = UNKNOWN_VALUE_F;
        e.time = 0xFFFFFFFFu;
    }
}

DiffCorrDecoder* DiffCorrDecoder_init(DiffCorrDecoder* table) {
    dbg_ResolveModule(s_dbgTable);
    if (table == nullptr) return nullptr;
    for (CorrParser*& p : table->parsers) p = nullptr;
    return table;
}

DiffCorrDecoder* DiffCorrDecoder_setParser(DiffCorrDecoder* table, int slot, CorrParser* parser) {
    dbg_ResolveModule(s_dbgTable);
    if (table == nullptr || slot < 0 || slot >= kDiffCorrParserSlots) return table;
    table->parsers[slot] = parser;
    return table;
}

void DiffCorrDecoder_resetParsers(DiffCorrDecoder* table) {
    dbg_ResolveModule(s_dbgTable);
    if (table == nullptr) return;
    for (CorrParser* p : table->parsers)
        if (p != nullptr && p->reset != nullptr) p->reset(p);
}
