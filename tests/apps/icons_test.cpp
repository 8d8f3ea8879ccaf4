// Application icons from a desktop entry and an icon theme built here, kept per location, and
// revealing an install: both only for what the last listing reported.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "korimel/apps/icons.hpp"
#include "platform/app_icons.hpp"
#include "support.hpp"
#include "workspaces/fixture.hpp"

namespace korimel::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A square PNG of `side` pixels.
void write_png(const fs::path& file, int side) {
    // The parent folders are created so the PNG can be saved into a theme tree that does not exist
    // yet.
    fs::create_directories(file.parent_path());
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side);
    gdk_pixbuf_fill(image, 0x3366ccff);
    ASSERT_TRUE(gdk_pixbuf_save(image, file.c_str(), "png", nullptr, nullptr));
    g_object_unref(image);
}

// Decodes the bytes as a PNG; bytes that do not decode give {0, 0}, so a bad icon fails the size
// check instead of crashing.
std::pair<int, int> png_size(const std::string& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
    std::pair<int, int> size =
        image ? std::pair{gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image)} : std::pair{0, 0};
    // The pixbuf belongs to the loader, so unreffing the loader releases both; the size has
    // already been copied out.
    g_object_unref(loader);
    return size;
}

// The helper's listing of blender at `location` and at /opt/b2.
nlohmann::json two_blender_installs(const std::string& location) {
    // The helper prints one line listing two blender installs: one at the caller's location and
    // one at /opt/b2. Tests can then ask about a listed location that has no icon.
    return {{"apps",
             {{{"line",
                {{"apps",
                  {{{"id", "blender"},
                    {"installs",
                     {{{"executable", "/opt/blender-4.1/blender"}, {"location", location}, {"source", "standard"}},
                      {{"executable", "/opt/b2/blender"}, {"location", "/opt/b2"}, {"source", "standard"}}}}}}}}}}}}};
}

// Builds a private share folder holding a hicolor theme with one 256-pixel icon, plus a 32-pixel
// PNG outside any theme and an empty blender file whose path desktop entries can name.
class DesktopIcons : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(data / "applications" / "vendor");
        write_png(data / "icons" / "hicolor" / "256x256" / "apps" / "korimel-test-blender.png", 256);
        // The theme index lists the 256x256/apps folder with its size; the icon placed there is
        // found through this index.
        std::ofstream(data / "icons" / "hicolor" / "index.theme")
            << "[Icon Theme]\nName=Hicolor\nDirectories=256x256/apps\n\n[256x256/apps]\nSize=256\nType=Fixed\n";
        write_png(dir / "nuke-icon.png", 32);
        blender = dir / "opt" / "blender-4.1" / "blender";
        fs::create_directories(blender.parent_path());
        // The file is empty: only its path matters, for Exec or TryExec to match.
        std::ofstream(blender) << "";
    }
    void entry(const std::string& name, const std::string& body) {
        std::ofstream(data / "applications" / name) << "[Desktop Entry]\nType=Application\nName=Test\n" << body;
    }
    // The lookup sees only this fixture's share folder and the hicolor theme name.
    platform::IconSearch search() const { return {{data}, "hicolor"}; }

    // dir is declared before data because data is initialised from dir, and members are built in
    // declaration order.
    korimel::testing::TempDir dir;
    fs::path data = dir / "share";
    fs::path blender;
};

// other.desktop runs a different program, so its missing icon is never used. The vendor entry
// matches even with a quoted Exec and a %f field code, and its 256-pixel icon comes back as 64 by
// 64.
TEST_F(DesktopIcons, TheEntryThatRunsTheProgramGivesItsThemeIconAtSixtyFourPixels) {
    entry("other.desktop", "Exec=/usr/bin/true\nIcon=korimel-test-missing\n");
    entry("vendor/blender-4.1.desktop", "Exec=\"" + blender.string() + "\" %f\nIcon=korimel-test-blender\n");
    auto png = platform::app_icon_png(blender, "blender", search());
    ASSERT_TRUE(png);
    EXPECT_EQ(png_size(*png), (std::pair{64, 64}));
    // png_data_url wraps the bytes in a base64 PNG data URL.
    EXPECT_EQ(png_data_url(*png).rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
}

TEST_F(DesktopIcons, TryExecOrTheAppsOwnEntryOrNothing) {
    // Exec names another program, so only TryExec ties this entry to blender.
    entry("launcher.desktop", "Exec=start-it\nTryExec=" + blender.string() + "\nIcon=korimel-test-blender\n");
    EXPECT_TRUE(platform::app_icon_png(blender, "blender", search()));

    // No entry runs the program: the entry named after the application, with an absolute icon.
    entry("nuke.desktop", "Exec=/opt/elsewhere/Nuke\nIcon=" + (dir / "nuke-icon.png").string() + "\n");
    // No entry runs this Nuke path, so the entry named after the id answers instead. Its 32-pixel
    // icon, given by an absolute path, is also scaled to 64.
    auto nuke = platform::app_icon_png(dir / "opt" / "Nuke15" / "Nuke", "nuke", search());
    ASSERT_TRUE(nuke);
    EXPECT_EQ(png_size(*nuke), (std::pair{64, 64}));

    // No houdini entry and no matching Exec: no icon at all.
    EXPECT_FALSE(platform::app_icon_png(dir / "opt" / "houdini", "houdini", search()));
}

TEST_F(AppsTest, IconsAreMadeOncePerListedLocation) {
    int made = 0;
    std::optional<std::string> png = std::string("\x89PNG", 4);
    // The maker counts its calls, checks the id and the /opt/b prefix that both installs share,
    // and returns whatever png holds at the time. Resetting png therefore changes what it makes
    // later.
    IconMaker maker = [&](std::string executable, std::string id) -> asio::awaitable<std::optional<std::string>> {
        ++made;
        EXPECT_EQ(id, "blender");
        EXPECT_EQ(executable.rfind("/opt/b", 0), 0u);
        co_return png;
    };
    const std::string location = "/opt/blender-4.1";
    // Before any listing no location is known, so nothing is made.
    EXPECT_EQ(run(app_icon(ko, location, maker)), std::nullopt);
    EXPECT_EQ(made, 0);

    helper(two_blender_installs(location));
    ASSERT_EQ(call("apps_list").kind, Kind::ok);
    // The second identical request is served from memory, so made stays at 1.
    EXPECT_EQ(run(app_icon(ko, location, maker)), std::optional<std::string>("data:image/png;base64,iVBORw=="));
    EXPECT_EQ(run(app_icon(ko, location, maker)), std::optional<std::string>("data:image/png;base64,iVBORw=="));
    EXPECT_EQ(made, 1);

    // No icon is remembered as well.
    png.reset();
    // With png reset, /opt/b2 gets no icon. That absence is remembered too, so its second request
    // does not call the maker again: made ends at 2.
    EXPECT_EQ(run(app_icon(ko, "/opt/b2", maker)), std::nullopt);
    EXPECT_EQ(run(app_icon(ko, "/opt/b2", maker)), std::nullopt);
    EXPECT_EQ(made, 2);
}

// The page asks for an icon by location through the command: none for a location the last
// listing did not report or before the apps state exists, else the one made for it. (Without a
// shell in the state no icon is made: the one for the listed location is put in its place.)
TEST_F(AppsTest, TheIconCommandAnswersForListedLocationsOnly) {
    const std::string location = "/opt/blender-4.1";
    auto icon = [&](const std::string& where) { return call("app_icon", {{"location", where}}); };
    // An unknown location is an ok answer carrying null, not an error.
    auto unlisted = icon(location);
    EXPECT_EQ(unlisted.kind, Kind::ok);
    EXPECT_EQ(unlisted.value, nullptr);

    helper(two_blender_installs(location));
    ASSERT_EQ(call("apps_list").kind, Kind::ok);
    // The icon is stored directly, because the command itself makes none here.
    ko->apps->store_icon(location, "data:image/png;base64,iVBORw==");
    auto made = icon(location);
    EXPECT_EQ(made.kind, Kind::ok);
    EXPECT_EQ(made.value, "data:image/png;base64,iVBORw==");
    // /opt/b2 is listed but nothing was stored for it, so the answer is null.
    EXPECT_EQ(icon("/opt/b2").value, nullptr);

    // With the apps state dropped, the command still answers null.
    ko->apps.reset();
    EXPECT_EQ(icon(location).value, nullptr);
}

TEST_F(AppsTest, RevealShowsOnlyAnInstallOfTheLastListing) {
    const auto install = folder.root / "opt" / "blender-4.1";
    fs::create_directories(install);
    // The link gives the listing a location that differs from the real folder; the reveal must
    // show the resolved folder.
    fs::create_symlink(install, folder.root / "blender-link");
    auto listing = [&](const fs::path& location) {
        helper({{"apps",
                 {{{"line",
                    {{"apps",
                      {{{"id", "blender"},
                        {"installs",
                         {{{"executable", (location / "blender").string()},
                           {"location", location.string()},
                           {"source", "standard"}}}}}}}}}}}}});
        ASSERT_EQ(call("apps_list").kind, Kind::ok);
    };
    auto reveal = [&](const fs::path& location) { return call("app_reveal", {{"location", location.string()}}); };

    // Nothing has been listed yet, so the reveal is refused as a validation error that asks for a
    // new search.
    auto before = reveal(install);
    ASSERT_EQ(before.kind, Kind::error);
    EXPECT_EQ(before.value["kind"], "validation");
    EXPECT_EQ(before.value["message"], "Look for your apps again first.");

    listing(folder.root / "blender-link");
    ASSERT_EQ(reveal(folder.root / "blender-link").kind, Kind::ok);
    // The opener receives the link's target, not the link itself.
    EXPECT_EQ(opener->revealed(), (std::vector<std::string>{install.string()}));

    // Listed before, not in the last listing.
    listing(folder.root / "elsewhere");
    // Only the last listing counts: the link was listed before, but not this time.
    EXPECT_EQ(reveal(folder.root / "blender-link").value["message"], "Look for your apps again first.");

    // Listed but gone, or the file manager refuses.
    auto gone = reveal(folder.root / "elsewhere");
    // The folder was listed but never created. The whole dump is compared, so no other field or
    // value may differ.
    EXPECT_EQ(gone.value.dump(), json({{"code", nullptr},
                                       {"details", json::array()},
                                       {"kind", "internal"},
                                       {"message", "The app could not be shown."},
                                       {"status", nullptr}})
                                     .dump());
    listing(install);
    // A refusal from the file manager gets the same message as a missing folder.
    opener->fail = true;
    EXPECT_EQ(reveal(install).value["message"], "The app could not be shown.");
}

}  // namespace
}  // namespace korimel::test
