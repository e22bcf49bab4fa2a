// Overwrites key material with zeros in a way the optimiser keeps.
#pragma once

#include <cstddef>

inline void Crypto_wipe(void* data, std::size_t length) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (length-- > 0) *p++ = 0;
}
