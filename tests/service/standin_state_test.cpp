// The stand-in service's state file, as its run command uses it: a second start reads what the
// first one left, tokens included.
#include <gtest/gtest.h>

#include "support/standin_service.hpp"
#include "workspaces/fixture.hpp"

using korimel::testing::StandinService;
using korimel::testing::TempDir;

TEST(StandinState, ASecondStartKeepsTheSignedInTokens) {
    TempDir dir;
    const std::vector<std::string> args = {"--state", (dir / "state.json").string(), "--account",
                                           "artist@example.com:secret"};
    std::string refresh;
    {
        StandinService first(args);
        auto tokens = first.post("/auth/login", {{"email", "artist@example.com"}, {"password", "secret"}});
        refresh = tokens.at("refreshToken").get<std::string>();
        first.stop();
    }
    StandinService second(args);  // throws when the stand-in does not come up
    auto renewed = second.post("/auth/refresh", {{"refreshToken", refresh}});
    EXPECT_TRUE(renewed.at("accessToken").is_string());
}
