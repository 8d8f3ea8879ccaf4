/*
 * Checks that a KorimelError serialises every member in name order, with null and empty values for
 * a local failure, and that the status range 0 to 65535 is kept. It also checks that each of the
 * eleven error kinds has a snake_case wire name and a PascalCase display name, and that reading
 * the wire name gives the kind back.
 */
#include <gtest/gtest.h>

#include "runtime/error.hpp"

using namespace korimel;

// A locally made error has no status or code and no details, yet all five keys are still written.
TEST(KorimelError, LocalFailureSerialisesEveryMemberInNameOrder) {
    auto json = serialize_korimel_error(new_korimel_error(ErrorKind::storage, "Can't create the app data folder."));
    EXPECT_EQ(
        json.dump(),
        R"({"code":null,"details":[],"kind":"storage","message":"Can't create the app data folder.","status":null})");
}

// 0 and 65535 are the ends of the status range, and both come through unchanged.
TEST(KorimelError, StatusBoundsAndKindNames) {
    auto e = new_korimel_error(ErrorKind::session_expired, "x");
    e.status = 0;
    EXPECT_EQ(serialize_korimel_error(e)["status"], 0);
    e.status = 65535;
    EXPECT_EQ(serialize_korimel_error(e)["status"], 65535);
    const char* wire[] = {"network",      "unauthorized", "session_expired", "not_found", "conflict", "validation",
                          "rate_limited", "http",         "storage",         "executor",  "internal"};
    const char* display[] = {"Network",     "Unauthorized", "SessionExpired", "NotFound", "Conflict", "Validation",
                             "RateLimited", "Http",         "Storage",        "Executor", "Internal"};
    // Casting 0 to 10 to ErrorKind assumes the eleven kinds are numbered in the order of the two
    // tables.
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(wire_name(static_cast<ErrorKind>(i)), wire[i]);
        EXPECT_EQ(display_name(static_cast<ErrorKind>(i)), display[i]);
        EXPECT_EQ(error_kind_from_wire(wire[i]), static_cast<ErrorKind>(i));
    }
}
