// Proxy configuration: INI round trip and the values a stored file may hold.
#include "outside/comms_quillet/proxy_config.h"

#include <gtest/gtest.h>

#include <QSettings>

#include "tests/support/test_env.h"

namespace {

// The configuration is one object for the whole process, so it is cleared before and after each
// test. Otherwise values would leak into the next test.
class ProxyConfigTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        ProxyConfig& p = ProxyConfig::getInstance();
        p.setApplicationProxyConfig(0);
        p.setApplicationProxyHost(QString());
        p.setApplicationProxyPort(0);
        p.setApplicationNoProxyFor({});
    }
    // Lies in the fixture's own temporary directory, so no test sees another's file.
    QString iniPath() const { return QString::fromStdString(dir_.file("gui.conf")); }

    kel::test::TempDir dir_;
};

TEST_F(ProxyConfigTest, IniRoundTripUnderTheCallersGroup) {
    ProxyConfig& p = ProxyConfig::getInstance();
    EXPECT_EQ(&p, &ProxyConfig::getInstance());
    p.setApplicationProxyConfig(2);
    p.setApplicationProxyHost("proxy.example.invalid");
    p.setApplicationProxyPort(3128);
    p.setApplicationNoProxyFor({"localhost", "127.0.0.2", "intranet.invalid"});
    {
        // The inner scope matters: QSettings writes pending changes when it is destroyed, so the
        // file is complete before its text is read below.
        QSettings settings(iniPath(), QSettings::IniFormat);
        // The proxy keys land in whichever group the caller has opened; the text check for
        // "[Preferences]" confirms it.
        settings.beginGroup("Preferences");
        p.writeProxySettings(&settings);
        settings.endGroup();
    }
    const std::string text = kel::test::readFile(iniPath().toStdString());
    EXPECT_NE(text.find("[Preferences]"), std::string::npos) << text;
    EXPECT_NE(text.find("proxy.example.invalid"), std::string::npos) << text;

    // Clears the values still in memory, so that those checked below can only come from the file.
    reset();
    QSettings settings(iniPath(), QSettings::IniFormat);
    settings.beginGroup("Preferences");
    p.readProxySettings(&settings);
    EXPECT_EQ(p.getApplicationProxyConfig(), 2);
    EXPECT_EQ(p.getApplicationProxyHost(), "proxy.example.invalid");
    EXPECT_EQ(p.getApplicationProxyPort(), 3128);
    EXPECT_EQ(p.getApplicationNoProxyFor(), QStringList({"localhost", "127.0.0.2", "intranet.invalid"}));
}

TEST_F(ProxyConfigTest, StoredValuesOutsideTheirRangeReadAsNone) {
    // Port 65535 is kept while 65536, -5 and 0 read as 0. Modes 1, 7 and the word "manual" read as
    // 0. A list may hold a single entry, and "a, b" gives two without the space.
    struct Case {
        const char* text;  // the Preferences group as a hand-written file holds it
        int mode;
        int port;
        QStringList noProxy;
    } cases[] = {
        {"", 0, 0, {}},
        {"proxyMode=2\nproxyHost=h\nproxyPort=8080\nnoProxyFor=one\n", 2, 8080, {"one"}},
        {"proxyMode=1\nproxyPort=0\n", 0, 0, {}},
        {"proxyMode=7\nproxyPort=65536\n", 0, 0, {}},
        {"proxyMode=manual\nproxyPort=-5\n", 0, 0, {}},
        {"proxyMode=0\nproxyPort=65535\nnoProxyFor=a, b\n", 0, 65535, {"a", "b"}},
    };
    ProxyConfig& p = ProxyConfig::getInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The same path is rewritten for each case. The third has no noProxyFor key and expects an
        // empty list, so the "one" read by the second must be replaced too.
        ASSERT_TRUE(kel::test::writeFile(iniPath().toStdString(), std::string("[Preferences]\n") + c.text));
        p.setApplicationProxyConfig(2);  // every case replaces what was there
        p.setApplicationProxyPort(1);
        QSettings settings(iniPath(), QSettings::IniFormat);
        settings.beginGroup("Preferences");
        p.readProxySettings(&settings);
        EXPECT_EQ(p.getApplicationProxyConfig(), c.mode);
        EXPECT_EQ(p.getApplicationProxyPort(), c.port);
        EXPECT_EQ(p.getApplicationNoProxyFor(), c.noProxy);
    }
}

}  // namespace
