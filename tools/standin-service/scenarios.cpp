// What the assistant does in a run: canned scenarios played as events, at the pace of a real run
// (scaled by the timing's speed). The default one plans, inspects the scene, asks the session's
// computer for a scene change that the artist approves in the program (through the executor's
// link, see device_work.hpp), reports its result, usage and outcome. Words in the message pick
// the others.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "player.hpp"

namespace standin {

namespace {

// One plan entry. The scenarios use the statuses in_progress, pending, completed, cancelled and
// blocked.
Json task(const char* id, const char* title, const char* status) {
    return Json{{"id", id}, {"title", title}, {"status", status}};
}

std::string lower(std::string text) {
    // Each byte is cast to unsigned char before tolower, because tolower is undefined for negative
    // values other than EOF.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The lantern as a run saves it: the scene's name without extension ("lantern_v002"), and the
// scene it was built from ("" for the first).
struct LanternSave {
    // `name` carries no folder or extension. `source` is the full path of the earlier .blend, or
    // empty.
    std::string name, source;
};

// The next version of the lantern in the session's project folder, built from the last one the
// service's runs reported saved there: each approved run adds a revision to the one lantern
// instead of writing its first version again.
LanternSave next_lantern(Player& p) {
    // Only reported paths of the form <folder>/scenes/lantern_v<digits>.blend count. Other folders
    // and other files are skipped.
    const auto scenes = p.folder() + "/scenes/lantern_v";
    int last = 0;
    for (const auto& path : p.reported_projects()) {
        if (!path.starts_with(scenes) || !path.ends_with(".blend")) continue;
        // The digits sit between the prefix and the six characters of ".blend". Example:
        // <folder>/scenes/lantern_v012.blend gives "012", which is 12.
        const auto digits = path.substr(scenes.size(), path.size() - scenes.size() - 6);
        // Skips empty digits, anything over six digits (which keeps stoi within int) and names
        // such as lantern_v002_old.blend, whose middle is not all digits.
        if (digits.empty() || digits.size() > 6 ||
            !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        last = std::max(last, std::stoi(digits));
    }
    auto name = [](int version) {
        char text[32];
        // Pads to three digits: 3 gives lantern_v003, while 1000 gives lantern_v1000 with no cut.
        std::snprintf(text, sizeof text, "lantern_v%03d", version);
        return std::string(text);
    };
    // With no earlier save the result is lantern_v001 with an empty source. With lantern_v002 the
    // highest, it is lantern_v003 built from <folder>/scenes/lantern_v002.blend.
    return {name(last + 1), last > 0 ? p.folder() + "/scenes/" + name(last) + ".blend" : ""};
}

std::string lantern_script(const LanternSave& save) {
    // The save path starts with "//", which bpy resolves relative to the open .blend. copy=True
    // writes a copy and leaves the open file as it is.
    return "import bpy\n"
           "\n"
           "bpy.ops.mesh.primitive_cylinder_add(vertices=8, radius=0.12, depth=0.3, location=(0.4, -0.2, 0.15))\n"
           "lantern = bpy.context.active_object\n"
           "lantern.name = \"Lantern\"\n"
           "light = bpy.data.lights.new(\"Lantern Glow\", type=\"POINT\")\n"
           "light.energy = 40\n"
           "light.color = (1.0, 0.72, 0.42)\n"
           "glow = bpy.data.objects.new(\"Lantern Glow\", light)\n"
           "glow.parent = lantern\n"
           "bpy.context.scene.collection.objects.link(glow)\n"
           "bpy.ops.wm.save_as_mainfile(filepath=\"//scenes/" +
           save.name + ".blend\", copy=True)\n";
}

void inspect_scene(Player& p, const std::string& id) {
    // Request, progress, success and receipt all share one request id, and the pauses between them
    // pace the events like a real step.
    p.request(id, "blender.inspect_scene", Json{{"include", Json::array({"objects", "lights", "cameras"})}});
    p.pause(300);
    p.progress(id, 0.4, "Reading the scene");
    p.pause(700);
    p.succeeded(id, Json{{"summary", "14 objects, 1 camera, no lights. Units: metres."},
                         {"output",
                          {{"objects", 14},
                           {"cameras", Json::array({"Camera"})},
                           {"lights", Json::array()},
                           {"unit_system", "METRIC"},
                           {"frame_range", Json::array({1, 120})}}}});
    p.receipt(id, "blender.inspect_scene", 1.2);
}

void report_change(Player& p, const std::string& id, const LanternSave& save) {
    // `previews` is a file-name prefix, not a folder. The preview files are named
    // <name>_sheet.png, <name>_front.png and <name>_side.png.
    const auto scenes = p.folder() + "/scenes/", previews = p.folder() + "/previews/" + save.name;
    p.progress(id, 0.5, "Adding the lantern and its light");
    p.pause(900);
    p.progress(id, 0.85, "Saving " + save.name + ".blend");
    p.pause(500);
    p.succeeded(id,
                Json{{"summary", "Added Lantern (96 faces) with a warm point light; saved " + save.name + ".blend."},
                     {"output", {{"status", "SUCCEEDED"}, {"objects_added", Json::array({"Lantern", "Lantern Glow"})}}},
                     {"result_ref", "res_" + std::string(12, '7')},
                     {"sha256", std::string(64, 'b')},
                     {"bytes", 18432}});
    p.receipt(id, "blender.script", 2.6);
    // The report's paths match the files that default_scenario lists for scene_change. The
    // artist's review starts out as PENDING.
    Json report{{"request_id", id},
                {"native_project", scenes + save.name + ".blend"},
                {"execution", "SUCCEEDED"},
                {"technical_acceptance", "PASSED"},
                {"verified", 3},
                {"failed", Json::array()},
                {"unverified", Json::array({"Light bounces at render resolution"})},
                {"warnings", Json::array()},
                {"visual_review", {{"status", "REVIEWED"}, {"verdict", "acceptable"}, {"score", 0.82}}},
                {"preview_sheet", previews + "_sheet.png"},
                {"preview_views", {{"front", previews + "_front.png"}, {"side", previews + "_side.png"}}},
                {"application", "blender"},
                {"artist_review", "PENDING"}};
    // `source` appears only for a revision built from an earlier save.
    if (!save.source.empty()) report["source"] = save.source;
    p.emit("deliverable_report", std::move(report));
    p.pause(400);
    // The visual inspection follows the report after a pause and names the front preview of the
    // same save.
    p.emit("visual_inspection",
           Json{{"verdict", "acceptable"},
                {"summary", "The lantern reads clearly from the camera and its light falls where it should."},
                {"findings", Json::array({Json{{"aspect", "lighting"},
                                               {"observation", "The warm light spills onto the table top."},
                                               {"evidence", "Front view, lower third."},
                                               {"suggestion", "Lower the energy a little if the table looks hot."},
                                               {"severity", "minor"}}})},
                {"differences", Json::array()},
                {"not_observable", Json::array({"Texture detail at final resolution"})},
                {"confidence", "medium"},
                {"model", "aster-vision"},
                {"task", "Check the lantern from the camera"},
                {"items", Json::array({Json{{"item", "front"},
                                            {"name", save.name + "_front.png"},
                                            {"ordinal", 1},
                                            {"path", previews + "_front.png"}}})}});
}

// The change was denied, never answered, or never picked up. Unanswered after an executor took
// it, nothing is known about the scene: the artist may have approved it there and the executor
// carried it out while its word could not reach the service.
void report_not_made(Player& p, const std::string& id, const DeviceWork::Outcome& outcome) {
    // There are three cases. Any report, which here is one that did not approve, means the change
    // was denied. Delivered but not reported means it expired after an executor took it. Neither
    // means no executor picked it up.
    if (outcome.reported)
        p.failed(id, "approval_denied", "You declined this change, so the scene was left as it was.");
    else if (outcome.delivered)
        p.failed(id, "approval_expired", "The change was not approved in time.");
    else  // taken back before any executor saw it: certainly not made
        p.failed(id, "approval_expired",
                 "The helper on " + p.computer() + " did not pick up the change, so it was not made.");
}

void default_scenario(Player& p) {
    p.pause(300);
    p.plan(Json::array({task("inspect", "Inspect the scene", "in_progress"),
                        task("build", "Add the lantern and its light", "pending"),
                        task("check", "Check the result from the camera", "pending")}));
    p.say("I'll look at the scene first, so the lantern fits what is already there.");
    // Without apps the run only describes the plan, cancels all three tasks and ends "completed"
    // without any tool request.
    if (!p.has_apps()) {
        p.pause(300);
        p.say(
            " This session has no apps, so here is the plan instead:\n\n"
            "1. Add an eight-sided cylinder of 12 cm radius as the lantern body.\n"
            "2. Parent a warm point light (40 W, colour 1.0, 0.72, 0.42) to it.\n"
            "3. Check the result from the scene camera and lower the energy if the table looks hot.\n");
        p.plan(Json::array({task("inspect", "Inspect the scene", "cancelled"),
                            task("build", "Add the lantern and its light", "cancelled"),
                            task("check", "Check the result from the camera", "cancelled")}));
        p.usage(1, 2140, 212, 0);
        p.finish("completed", Json{{"outcome", "completed"}});
        return;
    }
    const auto inspect = p.new_request_id();
    inspect_scene(p, inspect);
    p.plan(Json::array({task("inspect", "Inspect the scene", "completed"),
                        task("build", "Add the lantern and its light", "in_progress"),
                        task("check", "Check the result from the camera", "pending")}));
    p.say(
        "\n\nThe scene has a camera but no lights yet. I'll add a low-poly lantern on the table with a warm light "
        "inside it; this changes your scene, so Korimel asks you first.");
    const auto change = p.new_request_id();
    // The save is chosen just before the request, so the `source` argument and the script's file
    // name describe the same revision.
    const auto save = next_lantern(p);
    Json arguments{{"script_id", "korimel.add_prop"}, {"description", "Add a lantern with a warm light"}};
    if (!save.source.empty()) arguments["source"] = save.source;
    p.request(change, "blender.script", std::move(arguments));
    // The Outcome returned here decides the branch below through its `reported` and `delivered`
    // fields.
    auto outcome =
        p.scene_change(change, "Add a low-poly lantern with a warm point light to the table.", lantern_script(save),
                       {"scenes/" + save.name + ".blend", "previews/" + save.name + "_sheet.png",
                        "previews/" + save.name + "_front.png", "previews/" + save.name + "_side.png"});
    // Only a report with "approved" true goes on. A report without that field counts as declined.
    if (!outcome.reported || !outcome.reported->value("approved", false)) {
        report_not_made(p, change, outcome);
        // Declined, the artist chose and nothing blocked the request: the reply is all the run
        // ends with. Unanswered, the approval it waited for blocked it.
        const bool declined = outcome.reported.has_value();
        p.say(declined ? "\n\nUnderstood, I left the scene as it was. Tell me what to change and I'll try again."
              : outcome.delivered ? "\n\nThe change was not approved in time, so I stopped here."
                                  : "\n\nThe change was not made. Your scene is as it was.");
        // A decline cancels both the build and the check. An unanswered change leaves the build
        // blocked and the check pending.
        p.plan(Json::array({task("inspect", "Inspect the scene", "completed"),
                            task("build", "Add the lantern and its light", declined ? "cancelled" : "blocked"),
                            task("check", "Check the result from the camera", declined ? "cancelled" : "pending")}));
        p.usage(2, 8410, 402, 1);
        // Both endings have run status "completed". Only the unanswered one carries outcome
        // "blocked" with a reason.
        p.finish("completed",
                 declined ? Json{{"outcome", "completed"}}
                          : Json{{"outcome", "blocked"}, {"reason", "The scene change was not approved in time."}});
        return;
    }
    // Reports the change, then marks every task done and names the saved file in the reply.
    report_change(p, change, save);
    p.plan(Json::array({task("inspect", "Inspect the scene", "completed"),
                        task("build", "Add the lantern and its light", "completed"),
                        task("check", "Check the result from the camera", "completed")}));
    p.say("\n\nDone. The lantern sits on the table with a warm light inside, saved as `" + p.folder() + "/scenes/" +
          save.name +
          ".blend`. The camera view looks right; lower the light's energy a little if the table "
          "reads too hot.");
    p.usage(4, 18234, 1320, 2);
    p.finish("completed", Json{{"outcome", "completed"}});
}

Json library_asset(const std::string& id, const std::string& name, const std::string& author, double polygons,
                   double bytes) {
    // The id takes the form "demo:<id>.png", and source_url is built from the same id. Every asset
    // gets the same size_m.
    return Json{{"id", "demo:" + id + ".png"},
                {"provider", "polyhaven"},
                {"provider_name", "Poly Haven"},
                {"name", name},
                {"kind", "model"},
                {"licence", "CC0-1.0"},
                {"origin", "scan"},
                {"source_url", "https://polyhaven.com/a/" + id},
                {"author", author},
                {"polygons", polygons},
                {"size_m", Json::array({0.58, 0.58, 0.86})},
                {"download_bytes", bytes},
                {"has_preview", true}};
}

void assets_scenario(Player& p) {
    const std::string query = "weathered wooden barrel";
    p.pause(300);
    p.plan(
        Json::array({task("find", "Find a barrel", "in_progress"), task("place", "Place it by the door", "pending")}));
    p.say("A ready-made barrel would save time here.");
    const auto question = p.new_request_id();
    // An empty answer, meaning none came, is treated as "build". The resolved event below always
    // carries the decision that was used.
    auto decision = p.ask_assets(question, query);
    if (decision.empty()) decision = "build";
    p.emit("assets_permission_resolved", Json{{"request_id", question}, {"decision", decision}});
    // Choosing "build", or having no apps, ends the run as "partial" with the placing task left
    // unfinished. No search or fetch is made.
    if (decision == "build" || !p.has_apps()) {
        p.say(decision == "build" ? " I'll model the barrel myself instead."
                                  : " This session has no apps to bring it into.");
        p.usage(2, 5120, 380, 0);
        p.finish("completed",
                 Json{{"outcome", "partial"},
                      {"reason", "The barrel still needs to be built."},
                      {"tasks", {{"unfinished", Json::array({task("place", "Place it by the door", "pending")})}}}});
        return;
    }
    const auto search = p.new_request_id();
    p.request(search, "asset__search", Json{{"query", query}, {"kind", "model"}});
    p.pause(800);
    p.succeeded(search, Json{{"summary", "3 CC0 matches"}});
    // The first candidate is the chosen one, and the fetch below asks for its id.
    const auto chosen = library_asset("barrel-oak", "Oak Barrel", "Rico Cilliers", 5120, 8'400'000);
    p.emit("asset_candidates",
           Json{{"query", query},
                {"chosen", chosen["id"]},
                {"candidates",
                 Json::array({chosen, library_asset("barrel-rusty", "Rusty Barrel", "Dario Barresi", 2210, 12'900'000),
                              library_asset("wine-barrel", "Wine Barrel", "", 8640, 21'500'000)})}});
    const auto fetch = p.new_request_id();
    p.request(fetch, "asset__fetch", Json{{"asset_id", chosen["id"]}});
    p.progress(fetch, 0.5, "Downloading Oak Barrel");
    p.pause(1000);
    // The downloaded asset is reported under <folder>/assets/barrel_oak, and asset_used repeats
    // that folder.
    const auto directory = p.folder() + "/assets/barrel_oak";
    p.succeeded(fetch, Json{{"summary", "Downloaded into the project's assets folder."},
                            {"output", {{"directory", directory}}}});
    p.emit("asset_used", Json{{"asset", chosen}, {"application", "blender"}, {"directory", directory}});
    p.plan(
        Json::array({task("find", "Find a barrel", "completed"), task("place", "Place it by the door", "completed")}));
    p.say("\n\nI brought in **Oak Barrel** from Poly Haven (CC0) and placed it by the door.");
    p.usage(3, 9380, 610, 2);
    p.finish("completed", Json{{"outcome", "completed"}});
}

void failure_scenario(Player& p) {
    p.pause(300);
    p.plan(Json::array(
        {task("inspect", "Inspect the node network", "in_progress"), task("fix", "Fix the broken link", "pending")}));
    p.say("Let me read the node network first.");
    const auto id = p.new_request_id();
    p.request(id, "blender.inspect_scene", Json{{"include", Json::array({"node_groups"})}});
    p.progress(id, 0.3, "Reading the node groups");
    p.pause(700);
    // The step fails with script_error and a traceback as its message. Its receipt is marked
    // FAILED, and the run ends with status "failed".
    p.failed(id, "script_error",
             "Traceback (most recent call last):\n"
             "  File \"/opt/korimel/helpers/blender/inspect.py\", line 88, in collect_node_groups\n"
             "    links = group.nodes[\"Mix Shader.001\"].inputs[1].links\n"
             "KeyError: 'bpy_prop_collection[key]: key \"Mix Shader.001\" not found'");
    p.receipt(id, "blender.inspect_scene", 0.7, "FAILED");
    p.say("\n\nThe inspection failed inside Blender: a node it expected is missing.");
    p.emit("run_error", Json{{"message", "A step failed in Blender, so the run stopped."}});
    p.usage(2, 4020, 188, 1);
    p.finish("failed", Json{{"outcome", "failed"}, {"reason", "A step failed in Blender."}});
}

void usage_limit_scenario(Player& p) {
    p.pause(300);
    const Json unfinished = Json::array(
        {task("render", "Render the turntable", "pending"), task("export", "Export the preview", "pending")});
    // The plan reuses the two unfinished task objects, so the plan and the outcome's unfinished
    // list agree.
    p.plan(Json::array({task("setup", "Set up the turntable camera", "completed"), unfinished[0], unfinished[1]}));
    p.say("I set up the turntable camera. Rendering comes next");
    p.pause(400);
    // The limit is reached before usage and the end are emitted. The run's status stays
    // "completed" while its outcome is "usage_limit", with the reset time.
    p.reach_limit("session_limit");
    p.usage(5, 48210, 2110, 1);
    p.finish("completed", Json{{"outcome", "usage_limit"},
                               {"reason", "You’ve used this session’s allowance."},
                               {"resets_at", p.session_resets_at()},
                               {"tasks", {{"unfinished", unfinished}}}});
}

void put_u32(std::string& out, std::uint32_t value) {
    // Writes the value little-endian, which glTF's binary form requires. Example: 0x01020304 gives
    // the bytes 04 03 02 01.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put_f32(std::string& out, float value) {
    std::uint32_t bits;
    // memcpy takes the float's bit pattern without breaking aliasing rules. Those bits are then
    // written like any 32-bit integer.
    std::memcpy(&bits, &value, sizeof bits);
    put_u32(out, bits);
}

struct MeshData {
    // positions and normals hold three floats per vertex. indices hold three vertex numbers per
    // triangle.
    std::vector<float> positions, normals;
    std::vector<std::uint32_t> indices;
};

// A unit box, each face its own four corners so that it shades flat.
MeshData box_mesh() {
    // Six faces of four corners each give 24 vertices and 36 indices.
    MeshData mesh;
    const std::array<std::array<float, 3>, 6> normals{
        {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
    for (const auto& n : normals) {
        // Two axes across the face, chosen so each quad winds outwards.
        std::array<float, 3> u{n[1] != 0 ? 1.0f : 0.0f, n[0] != 0 || n[2] != 0 ? 1.0f : 0.0f, 0};
        if (n[2] != 0) u = {1, 0, 0};
        // v = n × u. Since u is a unit vector perpendicular to n, u × v equals n, so corners taken
        // in the order below run counter-clockwise seen from outside.
        const std::array<float, 3> v{n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
        const auto base = static_cast<std::uint32_t>(mesh.positions.size() / 3);
        for (auto [a, b] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
            for (int k = 0; k < 3; ++k) {
                // Each corner is 0.5·(n + a·u + b·v), which puts the box between -0.5 and 0.5.
                // Example: n = (1,0,0) with a = b = -1 gives (0.5, -0.5, -0.5).
                mesh.positions.push_back(0.5f * (n[k] + a * u[k] + b * v[k]));
                mesh.normals.push_back(n[k]);
            }
        }
        // Two triangles per face, (0,1,2) and (0,2,3), offset by the face's first vertex.
        for (std::uint32_t i : {0, 1, 2, 0, 2, 3}) mesh.indices.push_back(base + i);
    }
    return mesh;
}

// A rippled sheet of `cells` x `cells` quads: a heavy model of about 48 bytes per cell.
MeshData sheet_mesh(std::uint32_t cells) {
    MeshData mesh;
    // (cells+1)² vertices span -0.5 to 0.5 in x and z. `cells` must be at least 1, because it
    // divides below; the caller adds 1, so it always is.
    const std::uint32_t side = cells + 1;
    for (std::uint32_t z = 0; z < side; ++z) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const float u = static_cast<float>(x) / cells - 0.5f, w = static_cast<float>(z) / cells - 0.5f;
            // Height is a ripple of amplitude 0.05. Every normal still points straight up instead
            // of following the ripple.
            mesh.positions.insert(mesh.positions.end(), {u, 0.05f * std::sin(20 * u) * std::cos(20 * w), w});
            mesh.normals.insert(mesh.normals.end(), {0, 1, 0});
        }
    }
    for (std::uint32_t z = 0; z < cells; ++z) {
        for (std::uint32_t x = 0; x < cells; ++x) {
            // a is a corner, b the one to its right, c the one in the next row and d the diagonal.
            // Each cell gives six indices, 24 bytes, plus about one vertex of 24 bytes: the 48
            // bytes per cell.
            const std::uint32_t a = z * side + x, b = a + 1, c = a + side, d = c + 1;
            mesh.indices.insert(mesh.indices.end(), {a, c, b, b, c, d});
        }
    }
    return mesh;
}

// A binary glTF of one mesh (positions, normals, indices and a coloured material), the kind of
// preview model a job exports next to its scene.
std::string glb_of(const MeshData& mesh, const std::array<float, 3>& colour) {
    std::string bin;
    // Every entry is four bytes, so this reserve is the exact size of the binary chunk. Example:
    // the box needs 72 + 72 + 36 entries, which is 720 bytes.
    bin.reserve((mesh.positions.size() + mesh.normals.size() + mesh.indices.size()) * 4);
    // The buffer views below expect positions, then normals, then indices. They place normals at
    // vertex_bytes, which holds because both arrays have the same length.
    for (float f : mesh.positions) put_f32(bin, f);
    for (float f : mesh.normals) put_f32(bin, f);
    for (auto i : mesh.indices) put_u32(bin, i);
    std::array<float, 3> low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
    // i % 3 picks the axis, so low and high end up as the per-axis bounds that the POSITION
    // accessor declares.
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        low[i % 3] = std::min(low[i % 3], mesh.positions[i]);
        high[i % 3] = std::max(high[i % 3], mesh.positions[i]);
    }
    const auto vertex_bytes = mesh.positions.size() * 4;
    const auto count = mesh.positions.size() / 3;
    // 5126 and 5125 are glTF's component types for float and unsigned 32-bit integer.
    const Json gltf{
        {"asset", {{"version", "2.0"}}},
        {"scene", 0},
        {"scenes", Json::array({{{"nodes", Json::array({0})}}})},
        {"nodes", Json::array({{{"mesh", 0}}})},
        {"meshes",
         Json::array(
             {{{"primitives",
                Json::array({{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}}}, {"indices", 2}, {"material", 0}}})}}})},
        {"materials", Json::array({{{"pbrMetallicRoughness",
                                     {{"baseColorFactor", Json::array({colour[0], colour[1], colour[2], 1.0})},
                                      {"metallicFactor", 0.0},
                                      {"roughnessFactor", 0.6}}}}})},
        {"buffers", Json::array({{{"byteLength", bin.size()}}})},
        {"bufferViews",
         Json::array({{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", vertex_bytes}},
                      {{"buffer", 0}, {"byteOffset", vertex_bytes}, {"byteLength", vertex_bytes}},
                      {{"buffer", 0}, {"byteOffset", 2 * vertex_bytes}, {"byteLength", mesh.indices.size() * 4}}})},
        {"accessors",
         Json::array(
             {{{"bufferView", 0},
               {"componentType", 5126},
               {"count", count},
               {"type", "VEC3"},
               {"min", Json::array({low[0], low[1], low[2]})},
               {"max", Json::array({high[0], high[1], high[2]})}},
              {{"bufferView", 1}, {"componentType", 5126}, {"count", count}, {"type", "VEC3"}},
              {{"bufferView", 2}, {"componentType", 5125}, {"count", mesh.indices.size()}, {"type", "SCALAR"}}})}};
    std::string json = gltf.dump();
    while (json.size() % 4) json += ' ';
    std::string glb = "glTF";
    put_u32(glb, 2);
    // The total length is the 12-byte header, plus 8 bytes of chunk header and the JSON, plus 8
    // bytes of chunk header and the binary. Example: 1000 bytes of JSON and 720 of binary give
    // 1748.
    put_u32(glb, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    put_u32(glb, static_cast<std::uint32_t>(json.size()));
    glb += "JSON" + json;
    put_u32(glb, static_cast<std::uint32_t>(bin.size()));
    // The length is given explicitly so that the trailing NUL is kept. "BIN\0" as a plain C string
    // would give only three bytes.
    glb += std::string("BIN\0", 4) + bin;
    return glb;
}

// An 8x8 opaque PNG, amber.
const unsigned char kSmallPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x02, 0x00, 0x00, 0x00, 0x4b, 0x6d, 0x29, 0xdc, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x78, 0x36, 0xcd, 0x06, 0x2b, 0x62, 0x18, 0x5a, 0x12, 0x00, 0x25, 0xcd, 0x6e,
    0x01, 0xb9, 0x7f, 0x21, 0x76, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

void write_file(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    // Creates missing parent folders first, so a write into a new scenes or previews folder can
    // open its file.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream(path, std::ios::binary) << bytes;
}

// Two saves of the lantern, each with the preview files its job wrote into the project folder:
// the second was built from the first.
void save_lantern_revisions(Player& p) {
    const auto scenes = p.folder() + "/scenes/", previews = p.folder() + "/previews/";
    // Only lantern_v002 gets a front picture, and it is written before the loop.
    write_file(previews + "lantern_v002_front.png", std::string(std::begin(kSmallPng), std::end(kSmallPng)));
    const std::array<std::array<float, 3>, 2> colours{{{0.9f, 0.55f, 0.2f}, {0.3f, 0.5f, 0.9f}}};
    for (int n = 1; n <= 2; ++n) {
        const auto name = "lantern_v00" + std::to_string(n);
        write_file(scenes + name + ".blend", "BLENDER-v300 standin scene " + name + "\n");
        // {"modelBytes": n}: the second model is a sheet of about n bytes instead of a box.
        const auto heavy = n == 2 ? p.options().value("modelBytes", 0) : 0;
        // cells = floor(sqrt(bytes / 48)) + 1. Example: 4,800,000 gives 317 cells, and 317² × 48
        // is about 4.82 MB.
        const auto mesh = heavy > 0 ? sheet_mesh(static_cast<std::uint32_t>(std::sqrt(heavy / 48.0)) + 1) : box_mesh();
        write_file(previews + name + ".glb", glb_of(mesh, colours[n - 1]));
        const auto id = p.new_request_id();
        Json args{{"requirements", {{"root", "Lantern_Root"}}}};
        // The second save names the first as its source, matching what next_lantern would give.
        if (n == 2) args["source"] = scenes + "lantern_v001.blend";
        p.request(id, "blender.script", args);
        p.pause(200);
        p.succeeded(id, Json{{"summary", "Saved " + name + ".blend."}});
        // v001 reports PARTIAL with one failed check and 3 verified. v002 reports PASSED with 4
        // verified.
        Json report{{"request_id", id},
                    {"native_project", scenes + name + ".blend"},
                    {"execution", "SUCCEEDED"},
                    {"technical_acceptance", n == 1 ? "PARTIAL" : "PASSED"},
                    {"verified", 2 + n},
                    {"failed", n == 1 ? Json::array({"Light bounces clip at the rim"}) : Json::array()},
                    {"unverified", Json::array()},
                    {"preview_model", previews + name + ".glb"},
                    {"application", "blender"},
                    {"artist_review", "PENDING"}};
        // The side view is a render the preview cannot draw (only png, jpg and webp are pictures).
        if (n == 2)
            report["preview_views"] = {{"front", previews + "lantern_v002_front.png"},
                                       {"side", previews + "lantern_v002_side.exr"}};
        p.emit("deliverable_report", std::move(report));
    }
}

std::string long_answer(const std::string& folder) {
    // The answer mixes link kinds: a file link inside the project, plain paths in backticks, a
    // link outside the project and an https link. It also has a table, a code block and task
    // boxes.
    return "## Lighting pass: what changed\n\n"
           "I went through the scene shot by shot. Here is the short version, then the details.\n\n"
           "**Summary**: the key light is warmer, the rim light no longer clips, and the fog reads in every shot.\n\n"
           "### Files\n\n"
           "- Scene: [lantern_v002.blend](file://" +
           folder +
           "/scenes/lantern_v002.blend)\n"
           "- Preview: `" +
           folder +
           "/previews/lantern_v002_front.png`\n"
           "- Model: `" +
           folder +
           "/previews/lantern_v002.glb`\n"
           "- Reference: `" +
           folder +
           "/Reference Images/lantern ref.jpg`\n"
           "- Last week's render, outside the project: [old render](/var/tmp/korimel-old-render.png)\n"
           "- Notes on the fog settings: [volumetrics guide](https://docs.korimel.test/guides/volumetrics)\n\n"
           "### Changes per light\n\n"
           "| Light | Before | After | Why |\n"
           "|---|---|---|---|\n"
           "| Key | 5200 K, 800 W | 4300 K, 650 W | Warmer, matches the lantern |\n"
           "| Rim | 1200 W | 700 W | Clipped on the shoulder |\n"
           "| Fill | off | 150 W, soft | Lifts the shadow side |\n\n"
           "### Steps I took\n\n"
           "1. Measured exposure from the camera in all three shots.\n"
           "2. Lowered the rim until the highlight stayed under 0.95.\n"
           "3. Added a large soft fill at camera left.\n"
           "   - Its shadow is turned off, so it adds no second shadow.\n"
           "4. Raised the fog density from *0.02* to *0.035*.\n\n"
           "> The fog costs about 18% more render time per frame.\n\n"
           "To try the fog on your own shots, this is the setting I changed:\n\n"
           "```python\n"
           "import bpy\n"
           "world = bpy.context.scene.world\n"
           "world.node_tree.nodes[\"Volume Scatter\"].inputs[\"Density\"].default_value = 0.035\n"
           "```\n\n"
           "### What to check\n\n"
           "- [ ] The lantern's glow in shot 3, where the door opens\n"
           "- [x] Rim light on the character's shoulder\n\n"
           "Everything else is as you left it.";
}

void long_scenario(Player& p) {
    p.pause(300);
    // The files are written before the answer, so the paths it names already exist when it
    // streams.
    save_lantern_revisions(p);
    p.say(long_answer(p.folder()), 12, 20);
    p.usage(3, 21480, 2890, 0);
    p.finish("completed", Json{{"outcome", "completed"}});
}

// {"deltas": n (default 1000), "perSecond": r (default 1000)}: n short deltas at r per second.
void deltas_scenario(Player& p) {
    // count is held at zero or more, and per_second at one or more, which keeps the division below
    // away from zero.
    const auto count = std::max(0, p.options().value("deltas", 1000));
    const auto per_second = std::max(1, p.options().value("perSecond", 1000));
    // Example: 1000 per second gives a 1 ms period, and 250 per second gives 4 ms.
    const auto period = std::chrono::nanoseconds(1'000'000'000LL / per_second);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        // Each delta waits for start + i·period, not for a fixed gap after the one before. Time
        // spent emitting therefore does not push later deltas back, and the first delta goes out
        // at once.
        p.wait_until(start + period * i);
        // Every twelfth delta ends a paragraph.
        p.emit("assistant_delta", Json{{"text", i % 12 == 11 ? "word.\n\n" : "word "}});
    }
    // Output tokens equal the number of deltas sent.
    p.usage(1, 1200, count, 0);
    p.finish("completed", Json{{"outcome", "completed"}});
}

}  // namespace

std::string scenario_for(const std::string& message) {
    // The checks below go in order, so the first match wins. "Fix the broken barrel" picks
    // failure, and "explain the limit" picks usage_limit.
    const auto text = lower(message);
    auto has = [&](std::initializer_list<const char*> words) {
        // Matches substrings, so "failure" hits "fail" and "explained" hits "explain". "deltas" is
        // never picked from words.
        return std::any_of(words.begin(), words.end(),
                           [&](const char* w) { return text.find(w) != std::string::npos; });
    };
    if (has({"limit", "quota", "allowance"})) return "usage_limit";
    if (has({"traceback", "fail", "error", "crash", "broken"})) return "failure";
    if (has({"asset", "library", "ready-made", "barrel"})) return "assets";
    if (has({"long", "markdown", "report", "summary", "explain"})) return "long";
    return "default";
}

bool known_scenario(const std::string& name) {
    // Lists the six names that play_scenario dispatches on.
    return name == "default" || name == "assets" || name == "failure" || name == "usage_limit" || name == "long" ||
           name == "deltas";
}

void play_scenario(Assistant& a, const std::string& run_id) {
    try {
        Player p(a, run_id);
        const auto& name = p.scenario();
        // Any other name plays the default scenario.
        if (name == "assets")
            assets_scenario(p);
        else if (name == "failure")
            failure_scenario(p);
        else if (name == "usage_limit")
            usage_limit_scenario(p);
        else if (name == "long")
            long_scenario(p);
        else if (name == "deltas")
            deltas_scenario(p);
        else
            default_scenario(p);
    } catch (const Stopped&) {
    } catch (const std::out_of_range&) {  // the session went while the run started
    }
}

// A typical finished run: a plan, deltas, steps with their receipts (job, result reference and
// verification), usage and the end; with
// `events` given, padded with more steps and text to exactly that many (at least 6).
void make_finished_run(Assistant& a, Run& run, std::size_t events) {
    auto emit = [&](const char* name, Json data) { a.emit(run, name, std::move(data)); };
    // These are the three events after the padding: run_usage and the two that the final finish
    // produces.
    const std::size_t closing = 3;  // usage, outcome, finished
    // 0 means the fixed short run. Any other count below 6 is raised to 6.
    const std::size_t target = events == 0 ? 0 : std::max<std::size_t>(events, 6);
    emit("task_list", Json{{"tasks", Json::array({task("light", "Light the scene", "completed")})}});
    std::size_t step = 0;
    // True when n more events still leave room for the closing three.
    auto room = [&](std::size_t n) { return target == 0 || run.events.size() + n + closing <= target; };
    auto one_step = [&] {
        // The id holds the step number and at most the first eight characters of the run's id.
        const auto id = "req_h" + std::to_string(++step) + "_" + run.id.substr(0, 8);
        emit("tool_requested",
             Json{{"request_id", id}, {"operation", "blender.script"}, {"arguments", {{"step", step}}}});
        emit("tool_progress",
             Json{{"request_id", id}, {"fraction", 0.5}, {"message", "Working"}, {"phase", "running"}});
        emit("tool_result",
             Json{{"request_id", id}, {"data", {{"summary", "Step " + std::to_string(step) + " done."}}}});
        emit("operation_usage", Json{{"request_id", id},
                                     {"operation", "blender.script"},
                                     {"seconds", 1.5},
                                     {"status", "SUCCEEDED"},
                                     {"job_id", "job_" + id},
                                     {"ref", "res_" + id},
                                     {"technical_verification", "PASSED"}});
    };
    // Without a target the run has a fixed eight events (task_list, three deltas and one
    // four-event step) before the closing ones.
    if (target == 0) {
        emit("assistant_delta", Json{{"text", "I tidied the outliner and "}});
        emit("assistant_delta", Json{{"text", "added a key light."}});
        one_step();
        emit("assistant_delta", Json{{"text", " The scene is ready for a first render."}});
    } else {
        // Each pass adds one event until room(1) fails, which leaves target - 3 events before
        // closing, so the run totals exactly `events`. Example for 6: task_list, word1 and word2,
        // then the closing three.
        for (std::size_t words = 1; room(1); ++words) {
            // On every fortieth word a four-event step replaces the delta when it fits; otherwise
            // the delta goes out. A step's word number is skipped, so the text jumps from word39
            // to word41.
            if (words % 40 == 0 && room(4)) {
                one_step();
                continue;
            }
            emit("assistant_delta",
                 Json{{"text", std::string(words == 1 ? "" : " ") + "word" + std::to_string(words)}});
        }
    }
    // tool_calls counts the steps made. The short run has 1.
    emit("run_usage", Json{{"model_calls", 2}, {"input_tokens", 6100}, {"output_tokens", 420}, {"tool_calls", step}});
    a.finish(run, "completed", Json{{"outcome", "completed"}});
}

}  // namespace standin
