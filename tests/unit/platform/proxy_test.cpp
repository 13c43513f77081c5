#include <gtest/gtest.h>
#include <zosplatform/device.h>
#include <zosplatform/error.h>

#include <cstdlib>
#include <string>

namespace {

class Proxy : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
              "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY", "DBUS_SESSION_BUS_ADDRESS"}) {
            unsetenv(name);
        }
    }
    static void Set(const char* name, const char* value) { setenv(name, value, 1); }
    static std::string Address(const char* url) {
        char address[2048] = "untouched";
        const int result = ZYROProxyGetAddrByUrl(url, address, sizeof address);
        return result == 1 ? address : "result " + std::to_string(result) + address;
    }
    static std::string Auth() {
        char auth[2048] = "untouched";
        const int result = ZYROProxyGetAuth(auth, sizeof auth);
        return result == 1 ? auth : "result " + std::to_string(result) + auth;
    }
};

TEST_F(Proxy, NoneMeansADirectConnection) {
    EXPECT_EQ(Address("http://files.example"), "");
    EXPECT_EQ(Address("davs://files.example"), "");
    EXPECT_EQ(Auth(), "");
}

TEST_F(Proxy, IsThatOfTheScheme) {
    Set("http_proxy", "http://plain.example:3128/");
    Set("https_proxy", "http://tls.example:3129");
    Set("ftp_proxy", "http://ftp.example:3130");
    EXPECT_EQ(Address("http://files.example"), "plain.example:3128");
    EXPECT_EQ(Address("dav://files.example"), "plain.example:3128");
    EXPECT_EQ(Address("https://files.example"), "tls.example:3129");
    EXPECT_EQ(Address("davs://files.example:8443/path"), "tls.example:3129");
    EXPECT_EQ(Address("ftp://files.example"), "ftp.example:3130");
    EXPECT_EQ(Address("sftp://files.example"), "");
}

TEST_F(Proxy, OneForAllSchemesServesWhereNoOtherIsNamed) {
    Set("ALL_PROXY", "http://all.example:8080");
    Set("https_proxy", "http://tls.example:3129");
    EXPECT_EQ(Address("http://files.example"), "all.example:8080");
    EXPECT_EQ(Address("sftp://files.example"), "all.example:8080");
    EXPECT_EQ(Address("https://files.example"), "tls.example:3129");
}

TEST_F(Proxy, HeaderOfAWebClientNamesNoProxy) {
    Set("HTTP_PROXY", "http://evil.example:1");
    EXPECT_EQ(Address("http://files.example"), "");
    Set("HTTP_PROXY", "http://amy:pw@evil.example:1");
    EXPECT_EQ(Auth(), "");
}

TEST_F(Proxy, LowerCaseGoesFirst) {
    Set("https_proxy", "http://lower.example:1");
    Set("HTTPS_PROXY", "http://upper.example:2");
    EXPECT_EQ(Address("https://files.example"), "lower.example:1");
    Set("https_proxy", "");
    EXPECT_EQ(Address("https://files.example"), "upper.example:2");
}

TEST_F(Proxy, HostsOfTheExceptionListAreReachedDirectly) {
    Set("http_proxy", "http://proxy.example:3128");
    Set("no_proxy", "localhost, .intern.example 10.0.0.0/8");
    EXPECT_EQ(Address("http://localhost"), "");
    EXPECT_EQ(Address("http://nas.intern.example"), "");
    EXPECT_EQ(Address("http://10.1.2.3"), "");
    EXPECT_EQ(Address("http://files.example"), "proxy.example:3128");
    Set("no_proxy", "*");
    EXPECT_EQ(Address("http://files.example"), "");
}

TEST_F(Proxy, AddressHasNoSchemeCredentialsOrPath) {
    Set("http_proxy", "http://amy:pw@proxy.example:3128/path");
    EXPECT_EQ(Address("http://files.example"), "proxy.example:3128");
    Set("http_proxy", "proxy.example:3128");
    EXPECT_EQ(Address("http://files.example"), "proxy.example:3128");
    Set("http_proxy", "http://[::1]:3128");
    EXPECT_EQ(Address("http://files.example"), "[::1]:3128");
    Set("http_proxy", "http://proxy.example");
    EXPECT_EQ(Address("http://files.example"), "proxy.example:80");
}

TEST_F(Proxy, KindsThatAnAddressCannotTellAreRefused) {
    for (const char* proxy : {"socks5://proxy.example:1080", "http://", "http://a:b:c:d", "://"}) {
        Set("http_proxy", proxy);
        YLIBCErrSetEx(0, "", 0);
        EXPECT_EQ(Address("http://files.example"), "result 0") << proxy;
        EXPECT_EQ(YLIBCErrGet(), ZOS_ERR_BAD_FORMAT);
    }
}

TEST_F(Proxy, UrlThatIsNoneHasNoProxy) {
    Set("http_proxy", "http://proxy.example:3128");
    for (const char* url : {"", "files.example", "://", "http://[", "\xff\xfe"}) {
        EXPECT_EQ(Address(url), "result 0") << url;
    }
}

TEST_F(Proxy, AuthStandsAsInTheVariable) {
    Set("http_proxy", "http://amy:p%40ss@proxy.example:3128");
    EXPECT_EQ(Auth(), "amy:p%40ss");
    Set("http_proxy", "amy:pw@proxy.example:3128");
    EXPECT_EQ(Auth(), "amy:pw");
}

TEST_F(Proxy, AuthComesFromTheFirstProxyThatHasOne) {
    Set("http_proxy", "http://proxy.example:3128");
    Set("HTTPS_PROXY", "http://bob:pw@proxy.example:3128");
    Set("all_proxy", "http://eve:pw@proxy.example:3128");
    EXPECT_EQ(Auth(), "bob:pw");
}

TEST_F(Proxy, AuthOfOneProxyIsNotGivenToAnother) {
    Set("http_proxy", "http://amy:pw@plain.example:3128");
    Set("https_proxy", "http://tls.example:3129");
    EXPECT_EQ(Address("https://files.example"), "tls.example:3129");
    EXPECT_EQ(Auth(), "");
    EXPECT_EQ(Address("http://files.example"), "plain.example:3128");
    EXPECT_EQ(Auth(), "amy:pw");
    Set("https_proxy", "http://bob:pw@tls.example:3129");
    EXPECT_EQ(Address("davs://files.example"), "tls.example:3129");
    EXPECT_EQ(Auth(), "bob:pw");
    EXPECT_EQ(Address("sftp://files.example"), "");
    EXPECT_EQ(Auth(), "") << "for a direct connection there are none";
}

TEST_F(Proxy, SmallBuffersAreRefused) {
    Set("http_proxy", "http://amy:pw@proxy.example:3128");
    char buffer[] = "untouched........................";
    EXPECT_EQ(ZYROProxyGetAddrByUrl("http://files.example", buffer, 18), -1);
    EXPECT_EQ(YLIBCErrGet(), ZOS_ERR_BUFFER_TOO_SMALL);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(ZYROProxyGetAddrByUrl("http://files.example", buffer, 19), 1);
    EXPECT_STREQ(buffer, "proxy.example:3128");
    EXPECT_EQ(ZYROProxyGetAuth(buffer, 6), -1);
    EXPECT_EQ(ZYROProxyGetAuth(buffer, 7), 1);
    EXPECT_STREQ(buffer, "amy:pw");
}

TEST_F(Proxy, WrongArgumentsAreRefused) {
    char buffer[8];
    EXPECT_EQ(ZYROProxyGetAddrByUrl(nullptr, buffer, 8), -1);
    EXPECT_EQ(ZYROProxyGetAddrByUrl("http://a", nullptr, 8), -1);
    EXPECT_EQ(ZYROProxyGetAddrByUrl("http://a", buffer, 0), -1);
    EXPECT_EQ(ZYROProxyGetAuth(nullptr, 8), -1);
    EXPECT_EQ(ZYROProxyGetAuth(buffer, -1), -1);
    EXPECT_EQ(YLIBCErrGet(), ZOS_ERR_BAD_PARAMETER);
}

}  // namespace
