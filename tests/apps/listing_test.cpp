// The helper's build and the apps listing through the commands, as the pages receive them.
#include "korimel/apps/build.hpp"
#include "korimel/executor/status.hpp"
#include "support.hpp"

namespace korimel::test {
namespace {

using nlohmann::json;

// The helper prints a plain-text line before its JSON. The build comes from the first line that
// decodes, and the absent commit and catalog_digest come back as null.
TEST_F(AppsTest, HelperBuildIsReadFromTheFirstDecodableLineAndKeptOnlyWhenTheHelperAnswered) {
    helper({{"version",
             {{{"print", "booting the helper"}},
              {{"line", {{"version", "2.3.0"}, {"commands", {"apps", "apps.test"}}}}}}}});
    auto first = call("apps_helper_build");
    ASSERT_EQ(first.kind, Kind::ok);
    EXPECT_EQ(first.value.dump(),
              R"({"version":"2.3.0","commit":null,"catalog_digest":null,"commands":["apps","apps.test"]})");

    // Later calls never start the helper again.
    const int starts = helper_starts();
    EXPECT_EQ(call("apps_helper_build").value, first.value);
    EXPECT_EQ(helper_starts(), starts);
}

TEST_F(AppsTest, HelperBuildThatCouldNotBeAskedIsAskedAgainButAnUnreadableAnswerIsKept) {
    const auto resources = ko->resource_dir;
    // With no resource folder the helper command cannot be made, so no helper starts. The build is
    // all null and the failure is logged.
    ko->resource_dir = folder.root / "nowhere";
    const std::string empty = R"({"version":null,"commit":null,"catalog_digest":null,"commands":null})";
    EXPECT_EQ(call("apps_helper_build").value.dump(), empty);
    EXPECT_TRUE(logged("Reading the helper's version failed: " + std::string(kExecutorBuildMessage)));

    // With resources restored the helper runs. Its version is a number, so the line does not
    // decode and the build stays empty. The helper did answer, though, so that empty build is
    // kept.
    ko->resource_dir = resources;
    helper({{"version", {{{"print", "no json here"}}, {{"line", {{"version", 5}}}}}}});
    EXPECT_EQ(call("apps_helper_build").value.dump(), empty);
    // The one start counted is this run; the earlier attempt never started a process.
    EXPECT_EQ(helper_starts(), 1);
    EXPECT_EQ(call("apps_helper_build").value.dump(), empty);
    EXPECT_EQ(helper_starts(), 1);
}

// Command names match only exactly, case included, and a build without a command list gives
// unknown.
TEST(HelperSupport, YesNoOrUnknown) {
    EXPECT_EQ(helper_supports(HelperBuild{.commands = std::vector<std::string>{"apps.test"}}, "apps.test"),
              Support::yes);
    EXPECT_EQ(helper_supports(HelperBuild{.commands = std::vector<std::string>{"Apps.test"}}, "apps.test"),
              Support::no);
    EXPECT_EQ(helper_supports(HelperBuild{}, "apps.test"), Support::unknown);
    // An array of the four values reads as well; a member given twice does not.
    EXPECT_EQ(parse_helper_build("[\"1\", null, \"d\", []]\n").version, std::optional<std::string>("1"));
    // A duplicated member rejects the whole build, leaving every field empty.
    EXPECT_EQ(parse_helper_build(R"({"version":"1","version":"2"})"), HelperBuild{});
}

// A full maya entry with searched folders, echoed unchanged in the expected listing.
const json kMaya = {{"id", "maya"},
                    {"name", "Maya"},
                    {"vendor", "Autodesk"},
                    {"installs", json::array()},
                    {"searched", {"/usr/autodesk", "~/autodesk"}}};

TEST_F(AppsTest, ListingKeepsSupportedAppsWithTheProgramsRules) {
    WorkspaceStore s;
    // Turning houdini off in the store shows as enabled false even though the helper never marks
    // it off.
    s.applications_off = {"houdini"};
    set_store(s);
    const json install = {
        {"executable", "/opt/blender-4.1/blender"}, {"location", "/opt/blender-4.1"}, {"source", "standard"}};
    // The first JSON line's maya install has no location, so that whole line is skipped. The
    // second line is the listing, and its extra member is ignored.
    helper({{"apps",
             {{{"print", "scanning..."}},
              {{"line", {{"apps", {{{"id", "maya"}, {"installs", {{{"executable", "/x"}, {"source", "path"}}}}}}}}}},
              {{"line",
                {{"apps",
                  {kMaya,
                   {{"id", "cinema"}, {"name", "Cinema"}},
                   {{"id", "nuke"}, {"name", ""}},
                   {{"id", "blender"}, {"installs", {install}}, {"off", true}},
                   {{"id", "houdini"}},
                   {{"id", "Maya"}}}},
                 {"extra", 1}}}}}}});
    // cinema and the capitalised Maya are left out because ids must match a supported app exactly.
    // nuke's empty name falls back to its id. blender's own off flag disables it, and the helper's
    // order is kept.
    auto answer = call("apps_list");
    ASSERT_EQ(answer.kind, Kind::ok) << answer.value.dump();
    // The line whose install lacks its location is skipped whole; the next one is the listing.
    EXPECT_EQ(
        answer.value.dump(),
        R"({"apps":[)"
        R"({"id":"maya","name":"Maya","vendor":"Autodesk","installs":[],"chosen":null,"searched":["/usr/autodesk","~/autodesk"],"enabled":true},)"
        R"({"id":"nuke","name":"nuke","vendor":"","installs":[],"chosen":null,"searched":[],"enabled":true},)"
        R"({"id":"blender","name":"blender","vendor":"","installs":[{"version":null,"executable":"/opt/blender-4.1/blender","location":"/opt/blender-4.1","source":"standard","supported":true}],"chosen":null,"searched":[],"enabled":false},)"
        R"({"id":"houdini","name":"houdini","vendor":"","installs":[],"chosen":null,"searched":[],"enabled":false}],"origin":"helper"})");
}

TEST_F(AppsTest, ListingFallsBackToTheCatalogWhenTheHelperGivesNone) {
    // unreal is not among the answered apps, and nuke's unavailable status yields no install.
    executor::ApplicationStatus maya{
        .name = "maya", .status = "INSTALLED", .version = "2025", .executable = "/usr/autodesk/maya2025/bin/maya"};
    executor::ApplicationStatus unreal{.name = "unreal", .status = "INSTALLED", .executable = "/opt/UE/UnrealEditor"};
    executor::ApplicationStatus nuke{.name = "nuke", .status = "UNAVAILABLE", .executable = "/opt/Nuke/Nuke"};
    struct Case {
        const char* what;
        json helper;
        bool catalog;
        std::string log;
        std::string origin;
        // Points at the one AppsTimings limit to shorten, so only that case runs into a time
        // limit.
        std::chrono::milliseconds AppsTimings::*short_limit = nullptr;  // the limit the case runs into
    };
    const Case cases[] = {
        {"an empty listing is an answer", {{"apps", {{{"line", {{"apps", json::array()}}}}}}}, true, "", "helper"},
        {"an old helper without the question",
         {{"knows", {"version"}}, {"version", {{{"line", {{"version", "1"}}}}}}},
         false,
         "This helper has no apps listing: reading its catalog.",
         "catalog_pending"},
        {"an old helper, with a catalog",
         {{"knows", {"version"}}, {"version", {{{"line", {{"version", "1"}}}}}}},
         true,
         "This helper has no apps listing: reading its catalog.",
         "catalog"},
        {"a helper that fails",
         {{"apps", {{{"stderr", "  scan broke  "}}, {{"exit", 1}}}}},
         true,
         "The apps listing could not be read (exit Some(1)): scan broke",
         "catalog"},
        {"a helper that hangs",
         {{"apps", {{{"sleep_ms", 60000}}}}},
         true,
         "Listing apps failed: Korimel Helper took too long to answer.",
         "catalog",
         &AppsTimings::listing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh AppsState, so nothing kept from an earlier case answers for this
        // one.
        ko->apps = std::make_shared<AppsState>(c.short_limit ? timings_with_short(c.short_limit) : timings());
        ExecutorSnapshot snapshot;
        if (c.catalog) snapshot.applications = {maya, unreal, nuke};
        ko->executor->status()->reset(snapshot);
        WorkspaceStore s;
        // The chosen maya path equals the catalog's executable. The install then shows source
        // "chosen", its folder as location, and that path as chosen.
        s.application_paths = {{"maya", "/usr/autodesk/maya2025/bin/maya"}};
        s.applications_off = {"nuke"};
        set_store(s);
        helper(c.helper);

        auto answer = call("apps_list");
        ASSERT_EQ(answer.kind, Kind::ok) << answer.value.dump();
        EXPECT_EQ(answer.value["origin"], c.origin);
        if (!c.log.empty()) {
            EXPECT_TRUE(logged(c.log)) << c.log;
        }
        // Only catalog answers are compared in full; the other cases only check origin and log.
        if (c.origin != "catalog") continue;
        // The catalog gives blender and houdini their names and vendors but no installs. nuke is
        // disabled through applications_off, and unreal does not appear.
        EXPECT_EQ(
            answer.value["apps"].dump(),
            R"([{"id":"maya","name":"Maya","vendor":"Autodesk","installs":[{"version":"2025","executable":"/usr/autodesk/maya2025/bin/maya","location":"/usr/autodesk/maya2025/bin","source":"chosen","supported":true}],"chosen":"/usr/autodesk/maya2025/bin/maya","searched":[],"enabled":true},)"
            R"({"id":"blender","name":"Blender","vendor":"Blender Foundation","installs":[],"chosen":null,"searched":[],"enabled":true},)"
            R"({"id":"houdini","name":"Houdini","vendor":"SideFX","installs":[],"chosen":null,"searched":[],"enabled":true},)"
            R"({"id":"nuke","name":"Nuke","vendor":"Foundry","installs":[],"chosen":null,"searched":[],"enabled":false}])");
    }
}

// No helper script is set, so the real helper scans the machine; the fake blender is put first on
// PATH so it is found.
TEST_F(AppsTest, ListingWithoutAScriptFindsWhatIsReallyInstalled) {
    // A program on the search path, with its own version words; the helper names the folder
    // above "bin" as the install.
    const auto bin = folder.root / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "blender") << "#!/bin/sh\necho 'Blender 4.2.1'\n";
    std::filesystem::permissions(bin / "blender", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    auto answer = call("apps_list");
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(answer.kind, Kind::ok);
    EXPECT_EQ(answer.value["origin"], "helper");
    // Five apps are listed, and blender is second. Its location is folder.root, the folder above
    // bin.
    ASSERT_EQ(answer.value["apps"].size(), 5u);
    const auto& blender = answer.value["apps"][1];
    ASSERT_FALSE(blender["installs"].empty());
    EXPECT_EQ(blender["installs"][0].dump(), nlohmann::ordered_json({{"version", "4.2.1"},
                                                                     {"executable", (bin / "blender").string()},
                                                                     {"location", folder.root.string()},
                                                                     {"source", "path"},
                                                                     {"supported", true}})
                                                 .dump());
}

// The nearest ancestor named *.app (lower case only) is the install. Otherwise the program's own
// folder is: Tools.APP does not count, while a bare ".app" folder does.
TEST(AppBundleLocation, ABundleAncestorElseTheProgramsFolder) {
    EXPECT_EQ(app_bundle_location("/Applications/Blender.app/Contents/MacOS/Blender"), "/Applications/Blender.app");
    EXPECT_EQ(app_bundle_location("/opt/Tools.APP/bin/run"), "/opt/Tools.APP/bin");
    EXPECT_EQ(app_bundle_location("/opt/hfs20.0/bin/houdini"), "/opt/hfs20.0/bin");
    EXPECT_EQ(app_bundle_location("/opt/.app/run"), "/opt/.app");
}

}  // namespace
}  // namespace korimel::test
