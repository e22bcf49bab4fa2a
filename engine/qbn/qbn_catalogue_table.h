// Constant rows of the Qbn block catalogue (qbn_catalogue_table.cpp), from
// which the catalogue map is built.
#pragma once

#include <cstdint>

#include "engine/qbn/qbn_catalogue.h"

struct QbnCatalogueRow {
    std::uint16_t number;
    const char* name;
    const char* description;
    std::uint8_t nameVersion;
    std::uint8_t secondFlag;
    std::uint8_t noFlexRate;
    QbnTimeClass timeClass;
    QbnBlockCategory category;
};

extern const QbnCatalogueRow kQbnCatalogueRows[QBN_CATALOGUE_SIZE];
