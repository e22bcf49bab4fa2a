// Application proxy configuration and its settings keys.
#include "outside/comms_quillet/proxy_config.h"

#include <QSettings>

namespace {

// Keeps the application's proxy choice in a single shared object and copies it to and from a
// QSettings that the caller owns. Reading passes stored values through the same setters that other
// callers use, so mode and port are normalised on the way in. Writing stores the members as they
// stand, and a null settings pointer leaves both directions without effect.
const char kModeKey[] = "proxyMode";
const char kHostKey[] = "proxyHost";
const char kPortKey[] = "proxyPort";
const char kNoProxyKey[] = "noProxyFor";
constexpr int kMaxPort = 65535;

}  // namespace

ProxyConfig& ProxyConfig::getInstance() {
    static ProxyConfig instance;
    return instance;
}

void ProxyConfig::setApplicationProxyConfig(int mode) {
    // Any mode but 2 becomes 0, so a stored 1 reads as no proxy.
    mode_ = mode == kManualProxy ? kManualProxy : kNoProxy;
}

// Port 65535 is kept; 65536 and -3 become 0.
void ProxyConfig::setApplicationProxyPort(int port) { port_ = (port >= 1 && port <= kMaxPort) ? port : 0; }

void ProxyConfig::readProxySettings(QSettings* settings) {
    if (settings == nullptr) return;
    // toInt gives 0 for text that is not a number, which the setter takes as no proxy.
    setApplicationProxyConfig(settings->value(kModeKey, int{kNoProxy}).toInt());
    setApplicationProxyHost(settings->value(kHostKey).toString());
    setApplicationProxyPort(settings->value(kPortKey, 0).toInt());
    setApplicationNoProxyFor(settings->value(kNoProxyKey).toStringList());
}

void ProxyConfig::writeProxySettings(QSettings* settings) const {
    if (settings == nullptr) return;
    settings->setValue(kModeKey, mode_);
    settings->setValue(kHostKey, host_);
    settings->setValue(kPortKey, port_);
    settings->setValue(kNoProxyKey, noProxyFor_);
}
