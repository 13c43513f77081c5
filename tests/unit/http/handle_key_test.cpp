#include "http/handle_key.h"

#include <gtest/gtest.h>

#include "core/paths.h"
#include "support/scratch.h"

namespace ZYROCloud {
namespace {

using namespace ZYROVFS;

class Key : public scratch::ScratchTest {
  protected:
    void SetUp() override { setenv("ZYROVFS_UID", "4567", 1); }
    void TearDown() override {
        unsetenv("https_proxy");
        unsetenv("ZYROVFS_UID");
    }
};

TEST_F(Key, TwoServicesOfOneUserHaveTheSame) {
    EXPECT_TRUE(handle_key::ForServices() == handle_key::ForServices());
    EXPECT_FALSE(handle_key::ForServices().IsPinned());
    EXPECT_EQ(handle_key::ForServices().user, 4567U);
}

TEST_F(Key, AnotherUserHasAnother) {
    const HandleKey amy = handle_key::ForServices();
    setenv("ZYROVFS_UID", "4568", 1);
    EXPECT_TRUE(handle_key::ForServices() != amy);
}

TEST_F(Key, AnotherBundleInThePlaceOfTheFirstIsAnother) {
    const HandleKey before = handle_key::ForServices(this);
    const std::string text = scratch::Text(paths::kCaBundle);
    scratch::PutText(paths::kCaBundle, text + "\n");
    EXPECT_TRUE(handle_key::ForServices() != before);
    EXPECT_EQ(before.share, this);
    EXPECT_EQ(handle_key::ForServices(this).share, nullptr) << "its sessions are of the first";
    scratch::PutText(paths::kCaBundle, text);
}

TEST_F(Key, AnotherLoginAtTheSameProxyIsAnother) {
    setenv("https_proxy", "http://amy:one@proxy:3128", 1);
    const HandleKey amy = handle_key::ForServices();
    setenv("https_proxy", "http://bob:two@proxy:3128", 1);
    EXPECT_TRUE(handle_key::ForServices() != amy);
    EXPECT_NE(handle_key::Direct(), amy.route);
}

TEST_F(Key, APinIsItsPlaceAndItsText) {
    HandleKey key = handle_key::ForServices();
    key.trust = handle_key::Pin("/ssl/nas", "text");
    EXPECT_TRUE(key.IsPinned());
    EXPECT_EQ(key.trust, handle_key::Pin("/ssl/nas", "text"));
    EXPECT_NE(key.trust, handle_key::Pin("/ssl/nas", "renewed"));
    EXPECT_NE(key.trust, handle_key::Pin("/ssl/other", "text"));
    EXPECT_NE(key.trust, handle_key::Pin("/ssl/nas", nullptr));
}

TEST_F(Key, KnownHostsAreWhatTheFileHoldsNow) {
    const std::string missing = handle_key::KnownHosts(Path("known_hosts"));
    Put("known_hosts", "nas ssh-ed25519 AAAA\n");
    const std::string one = handle_key::KnownHosts(Path("known_hosts"));
    EXPECT_NE(one, missing);
    EXPECT_EQ(handle_key::KnownHosts(Path("known_hosts")), one);
    Put("known_hosts", "nas ssh-ed25519 AAAABBBB\n");
    EXPECT_NE(handle_key::KnownHosts(Path("known_hosts")), one);
}

TEST_F(Key, CredentialsAreADigestOfBothParts) {
    EXPECT_EQ(handle_key::Credentials("amy", "pw"), handle_key::Credentials("amy", "pw"));
    EXPECT_NE(handle_key::Credentials("amy", "pw"), handle_key::Credentials("amyp", "w"));
    EXPECT_NE(handle_key::Credentials("amy", "pw"), handle_key::Credentials("amy", "other"));
    EXPECT_EQ(handle_key::Credentials("amy", "secret").find("secret"), std::string::npos);
    EXPECT_FALSE(handle_key::Credentials("", "").empty());
}

}  // namespace
}  // namespace ZYROCloud
