#include "core/loggable_url.h"

#include <gtest/gtest.h>

namespace ZYROVFS {
namespace {

const std::string kKey = "y2m" + std::string(80, 'k') + "-_9";

TEST(LoggableUrl, ShowsNoUserNoPasswordAndNoQuery) {
    struct {
        std::string url;
        std::string shown;
    } rows[] = {
        {"https://host/a/b", "https://host/a/b"},
        {"https://amy:pw%40x@host:8080/a?upload_id=secret", "https://host:8080/a"},
        {"https://host?sig=secret", "https://host"},
        {"https://host/a#secret", "https://host/a"},
        {"ftp://amy@host", "ftp://host"},
        {"https://host/amy@example.com/a", "https://host/amy@example.com/a"},
        {"host/a?sig=secret", "host/a"},
        {"", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(LoggableUrl(row.url), row.shown);
    }
}

TEST(LoggableUrl, HidesTheKeyInThePathOfAPreAuthorisedAddress) {
    EXPECT_EQ(LoggableUrl("https://host/" + kKey + "/a.txt?download"), "https://host/***/a.txt");
    EXPECT_EQ(LoggableUrl("https://host/p/" + kKey), "https://host/p/***");
    EXPECT_EQ(LoggableUrl("https://host/" + kKey + "/" + kKey + "/"), "https://host/***/***/");
}

TEST(LoggableUrl, ShowsIdsAndNames) {
    const std::string name = std::string(80, 'n') + ".txt";
    EXPECT_EQ(LoggableUrl("https://host/files/" + std::string(44, 'i') + "/" + name),
              "https://host/files/" + std::string(44, 'i') + "/" + name);
}

TEST(LoggableUrl, LeavesAPathOfAFileAlone) {
    EXPECT_EQ(LoggableUrl("/what? #1/" + kKey), "/what? #1/" + kKey);
}

}  // namespace
}  // namespace ZYROVFS
