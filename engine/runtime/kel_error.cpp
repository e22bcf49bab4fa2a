// Status words: field packing, fixed texts, the exception that carries a word
// through the application layer, and the registry of composed texts.
#include "engine/runtime/kel_error.h"

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/runtime/kel_error_registry.h"
#include "engine/runtime/kel_error_table.h"

namespace Kel::Error {
namespace {

// Registered texts. Each text lives in `storage` until the process ends, so a
// pointer returned by getMessage stays valid when a later text replaces it.
struct Registry {
    std::mutex mutex;
    std::deque<std::string> storage;
    std::unordered_map<std::uint32_t, const std::string*> byKey;
    std::unordered_map<std::uint32_t, const std::string*> marked;  // tests only
};

Registry& registry() {
    static Registry* instance = new Registry();  // used by static initialisers too; never destroyed
    return *instance;
}

int wordError(kel_error_t w) { return static_cast<int>((w >> 31) & 1u); }
int wordModule(kel_error_t w) { return static_cast<int>((w >> 16) & 0x7FFFu); }
int wordSubmodule(kel_error_t w) { return static_cast<int>((w >> 8) & 0xFFu); }
int wordGeneral(kel_error_t w) { return static_cast<int>((w >> 7) & 1u); }
int wordCode(kel_error_t w) { return static_cast<int>(w & kCodeMask); }

}  // namespace

std::uint32_t messageKey(kel_error_t word) {
    const std::string text = std::to_string(wordError(word)) + "/" + std::to_string(wordModule(word)) + "/" +
                             std::to_string(wordSubmodule(word)) + "/" + std::to_string(wordCode(word));
    std::uint32_t hash = 0x811c9dc5u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

void registerMessage(kel_error_t word, const char* text) {
    if (text == nullptr) return;
    Registry& reg = registry();
    const std::uint32_t key = messageKey(word);
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.byKey.find(key);
    if (it != reg.byKey.end() && *it->second == text) return;
    reg.storage.emplace_back(text);
    reg.byKey[key] = &reg.storage.back();
}

void markMessagesForTests() {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.marked = reg.byKey;
}

void restoreMessagesForTests() {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.byKey = reg.marked;
}

const char* codeMessage(int code) {
    if (const char* t = informationCodeText(code)) return t;
    if (const char* t = errorCodeText(code)) return t;
    return "";
}

const char* getMessage(kel_error_t word) {
    {
        Registry& reg = registry();
        const std::uint32_t key = messageKey(word);
        std::lock_guard<std::mutex> lock(reg.mutex);
        auto it = reg.byKey.find(key);
        if (it != reg.byKey.end()) return it->second->c_str();
    }
    if ((word & kGeneralFlagBit) == 0) return "Unknown error. This is not a General error.";
    if ((word & kErrorFlagBit) != 0) {
        const char* t = errorCodeText(wordCode(word));
        return t ? t : "Unknown General errors.";
    }
    const char* t = informationCodeText(wordCode(word));
    return t ? t : "Unknown General success.";
}

const char* getModuleName(kel_error_t word) {
    const char* t = moduleName(wordModule(word));
    return t ? t : "Unknown module.";
}

const char* getSubmoduleName(kel_error_t word) {
    const char* t = submoduleName(wordSubmodule(word));
    return t ? t : "Unknown submodule.";
}

ErrorCode::ErrorCode(kel_error_t word)
    : error_(wordError(word)),
      module_(wordModule(word)),
      submodule_(wordSubmodule(word)),
      general_(wordGeneral(word)),
      code_(wordCode(word)) {
    compose();
}

ErrorCode::ErrorCode(int error, ErrorField module, ErrorField submodule, int general, ErrorField code)
    : ErrorCode(error, module, submodule, general, code, std::string(), std::string(), 0) {}

ErrorCode::ErrorCode(int error, ErrorField module, ErrorField submodule, int general, ErrorField code,
                     std::string detail)
    : ErrorCode(error, module, submodule, general, code, std::move(detail), std::string(), 0) {}

ErrorCode::ErrorCode(int error, ErrorField module, ErrorField submodule, int general, ErrorField code,
                     std::string detail, std::string sourceFile, int line)
    : error_(error),
      module_(module),
      submodule_(submodule),
      general_(general),
      code_(code),
      detail_(std::move(detail)),
      sourceFile_(std::move(sourceFile)),
      line_(line) {
    compose();
}

void ErrorCode::compose() {
    std::string text;
    if (!sourceFile_.empty()) {
        text += sourceFile_;
        if (line_ != 0) {
            text += ':';
            text += std::to_string(line_);
        }
        text += " -- \n";
    }
    if (code_ == 31 && !detail_.empty()) {
        text += "The file/directory \"" + detail_ + "\" could not be read.";
    } else if (code_ == 32 && !detail_.empty()) {
        text += "The file/directory \"" + detail_ + "\" could not be written.";
    } else {
        text += codeMessage(code_);
        if (!detail_.empty()) text += " (" + detail_ + ")";
    }
    text_ = std::move(text);
    if (error_ == 1) registerMessage(getCode(), text_.c_str());
}

const char* ErrorCode::what() const noexcept { return text_.c_str(); }

kel_error_t ErrorCode::getCode() const { return packWord(error_, module_, submodule_, general_, code_); }

ErrorCode ErrorFactory::makeError(ErrorField code) const {
    return ErrorCode(1, module_, submodule_, 1, code);
}

ErrorCode ErrorFactory::makeErrorDetail(ErrorField code, const std::string& detail) const {
    return ErrorCode(1, module_, submodule_, 1, code, detail);
}

ErrorCode ErrorFactory::makeErrorAt(ErrorField code, const std::string& detail, const std::string& sourceFile,
                                    int line) const {
    return ErrorCode(1, module_, submodule_, 1, code, detail, sourceFile, line);
}

ErrorCode ErrorFactory::makeSuccess() const { return ErrorCode(0, module_, submodule_, 1, 0); }

}  // namespace Kel::Error
