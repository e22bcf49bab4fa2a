// Configuration lookup of the geotagging library: receiver.conf first, then
// the process environment, behind one lock.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/runtime/platform.h"
#include "engine/runtime/sys_env.h"
#include "outside/quillet/quillet.h"

namespace {

struct ConfigTable {
    std::mutex mutex;
    bool loaded = false;
    std::map<std::string, std::string> fromFile;  // receiver.conf; an empty value means unset
    // Every text handed out, one copy per distinct value, kept for the process.
    std::map<std::string, std::unique_ptr<char[]>> texts;
};

ConfigTable& table() {
    static ConfigTable t;
    return t;
}

// The lasting copy of value; the caller holds the table's lock.
char* lastingText(ConfigTable& t, const std::string& value) {
    auto it = t.texts.find(value);
    if (it == t.texts.end()) {
        std::unique_ptr<char[]> copy(new char[value.size() + 1]);
        std::memcpy(copy.get(), value.c_str(), value.size() + 1);
        it = t.texts.emplace(value, std::move(copy)).first;
    }
    return it->second.get();
}

}  // namespace

char* QUILLET_getEnv(const char* name) {
    if (name == nullptr) return nullptr;
    ConfigTable& t = table();
    const std::lock_guard<std::mutex> lock(t.mutex);
    if (!t.loaded) {
        t.fromFile.clear();
        // Later lines for a name replace earlier ones, as in Sys_getenv.
        for (auto& [confName, confValue] : Sys_readReceiverConf(Sys_receiverConfPath()))
            t.fromFile[confName] = std::move(confValue);
        t.loaded = true;
    }
    const auto inFile = t.fromFile.find(name);
    if (inFile != t.fromFile.end()) return inFile->second.empty() ? nullptr : lastingText(t, inFile->second);
    if (const char* value = std::getenv(name)) return lastingText(t, value);
    if (std::strcmp(name, "PUBLIC") == 0) {
        const std::string profile = Platform_userProfileDir();
        if (!profile.empty()) return lastingText(t, profile);
    }
    return nullptr;
}

void QUILLET_resetInitialized() {
    ConfigTable& t = table();
    const std::lock_guard<std::mutex> lock(t.mutex);
    t.loaded = false;
}

const char* QUILLET_SDK_Error_getMessage(kel_error_t word) { return Kel::Error::getMessage(word); }
