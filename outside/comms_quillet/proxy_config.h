// Proxy configuration of the application: one process-wide object, stored in
// the caller's settings file under the group the caller has opened.
//
// Keys (all under the open group): "proxyMode" (0 none, 2 manual),
// "proxyHost", "proxyPort" and "noProxyFor" (a list of host names). A stored
// mode other than 0 or 2 reads as 0, a port outside 1 to 65535 as 0.
#pragma once

#include <QString>
#include <QStringList>

class QSettings;

class ProxyConfig {
public:
    enum Mode : int { kNoProxy = 0, kManualProxy = 2 };

    static ProxyConfig& getInstance();

    // Reads the four keys; an absent key gives its default (none, "", 0, empty).
    void readProxySettings(QSettings* settings);
    void writeProxySettings(QSettings* settings) const;

    int getApplicationProxyConfig() const { return mode_; }
    QString getApplicationProxyHost() const { return host_; }
    int getApplicationProxyPort() const { return port_; }
    QStringList getApplicationNoProxyFor() const { return noProxyFor_; }

    // Setters for the preferences editor; values are taken as the reader
    // takes stored ones.
    void setApplicationProxyConfig(int mode);
    void setApplicationProxyHost(const QString& host) { host_ = host; }
    void setApplicationProxyPort(int port);
    void setApplicationNoProxyFor(const QStringList& hosts) { noProxyFor_ = hosts; }

private:
    ProxyConfig() = default;

    int mode_ = kNoProxy;
    QString host_;
    int port_ = 0;
    QStringList noProxyFor_;
};
