// Lookups in the settings table: a bit field set through its handler (the
// named bits of each of its 24 bytes looked up), an enum set to the last
// value of its 22-entry list, a configuration record translated into its
// command (group, command node, argument, row and value names looked up),
// the reset of every setting to its default (the whole table walked), and
// the serialiser of non-default values after that reset.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/settings/conf_records.h"
#include "engine/settings/mib.h"
#include "engine/settings/mib_walk.h"

namespace {

// The group id and object of a setting, by its name.
struct Setting {
    std::uint8_t group = 0;
    const MibObject* object = nullptr;
};

Setting find(const char* name) {
    for (const MibGroup* g = mibRoot.groups; g->id != 0; ++g)
        for (const MibObject* o = mibRoot.objectsOf(*g); !Mib_isTerminator(*o); ++o)
            if (std::strcmp(mibRoot.text(o->name), name) == 0) return {static_cast<std::uint8_t>(g->id), o};
    return {};
}

std::uint8_t set(const Setting& s, int row, std::uint8_t length, std::uint8_t* record) {
    return Mib_set(mibRoot, *s.object, row, length, record);
}

// A value record of `length` value bytes for row `row` of a table column.
std::vector<std::uint8_t> record(const Setting& s, int row, std::uint8_t length) {
    std::vector<std::uint8_t> r(8 + length, 0);
    r[0] = length;
    r[1] = s.group;
    r[2] = s.object->section;
    r[3] = s.object->command;
    r[4] = 1;
    r[5] = s.object->argument;
    r[6] = static_cast<std::uint8_t>(row + 1);
    return r;
}

void BM_Mib_setBits_soMessages(benchmark::State& state) {
    Conf_resetToDefaults(mibRoot);
    const Setting s = find("soMessages");
    std::vector<std::uint8_t> r = record(s, 3, 24);
    r[8] = 0x80;   // MeasEpoch
    r[19] = 0x40;  // Comment (bit 89)
    r[31] = 0x80;  // Group1 (bit 184)
    for (auto _ : state) {
        benchmark::DoNotOptimize(set(s, 3, 24, r.data()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Mib_setBits_soMessages);

void BM_Mib_setEnum_soInterval(benchmark::State& state) {
    Conf_resetToDefaults(mibRoot);
    const Setting s = find("soInterval");
    std::vector<std::uint8_t> r = record(s, 13, 4);
    const std::int32_t sixtyMinutes = 3600000;  // the last of the list
    std::memcpy(r.data() + 8, &sixtyMinutes, 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(set(s, 13, 4, r.data()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Mib_setEnum_soInterval);

void BM_CmdTransl_recordToCommand_soInterval(benchmark::State& state) {
    const Setting s = find("soInterval");
    const std::vector<std::uint8_t> r = record(s, 2, 4);
    ConfValueHeader header;
    std::memcpy(&header, r.data(), sizeof header);
    const std::uint8_t value[4] = {0xE8, 0x03, 0x00, 0x00};  // 1000: sec1
    char text[CMDTRANSL_TEXT_SIZE];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            CmdTransl_recordToCommand(mibRoot, &header, value, "set", text, sizeof text));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CmdTransl_recordToCommand_soInterval);

void BM_Conf_resetToDefaults(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Conf_resetToDefaults(mibRoot));
}
BENCHMARK(BM_Conf_resetToDefaults);

void BM_Conf_serializeNonDefaults(benchmark::State& state) {
    Conf_resetToDefaults(mibRoot);
    std::vector<std::uint8_t> message(2048);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Conf_serializeNonDefaults(mibRoot, 2048, message.data(), nullptr));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Conf_serializeNonDefaults);

}  // namespace
