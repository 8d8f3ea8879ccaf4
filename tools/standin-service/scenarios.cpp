// What the assistant does in a run: canned scenarios played as events, at the pace of a real run
// (scaled by the timing's speed). The default one plans, inspects the scene, asks this computer
// for a scene change that the artist approves in the program (through the executor's link, see
// device_work.hpp), reports its result, usage and outcome. Words in the message pick the others.
#include <algorithm>
#include <cctype>

#include "player.hpp"

namespace standin {

namespace {

Json task(const char* id, const char* title, const char* status) {
    return Json{{"id", id}, {"title", title}, {"status", status}};
}

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const char* kLanternScript =
    "import bpy\n"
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
    "bpy.ops.wm.save_as_mainfile(filepath=\"//scenes/lantern_v001.blend\", copy=True)\n";

void inspect_scene(Player& p, const std::string& id) {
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

void report_change(Player& p, const std::string& id) {
    const auto scenes = p.folder() + "/scenes/", previews = p.folder() + "/previews/";
    p.progress(id, 0.5, "Adding the lantern and its light");
    p.pause(900);
    p.progress(id, 0.85, "Saving lantern_v001.blend");
    p.pause(500);
    p.succeeded(id,
                Json{{"summary", "Added Lantern (96 faces) with a warm point light; saved lantern_v001.blend."},
                     {"output", {{"status", "SUCCEEDED"}, {"objects_added", Json::array({"Lantern", "Lantern Glow"})}}},
                     {"result_ref", "res_" + std::string(12, '7')},
                     {"sha256", std::string(64, 'b')},
                     {"bytes", 18432}});
    p.receipt(id, "blender.script", 2.6);
    p.emit("deliverable_report",
           Json{{"request_id", id},
                {"native_project", scenes + "lantern_v001.blend"},
                {"execution", "SUCCEEDED"},
                {"technical_acceptance", "PASSED"},
                {"verified", 3},
                {"failed", Json::array()},
                {"unverified", Json::array({"Light bounces at render resolution"})},
                {"warnings", Json::array()},
                {"visual_review", {{"status", "REVIEWED"}, {"verdict", "acceptable"}, {"score", 0.82}}},
                {"preview_sheet", previews + "lantern_v001_sheet.png"},
                {"preview_views",
                 {{"front", previews + "lantern_v001_front.png"}, {"side", previews + "lantern_v001_side.png"}}},
                {"application", "blender"},
                {"artist_review", "PENDING"}});
    p.pause(400);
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
                                            {"name", "lantern_v001_front.png"},
                                            {"ordinal", 1},
                                            {"path", previews + "lantern_v001_front.png"}}})}});
}

// The change was not made: denied, expired, or never picked up.
void report_not_made(Player& p, const std::string& id, const DeviceWork::Outcome& outcome) {
    if (outcome.reported)
        p.failed(id, "approval_denied", "You declined this change, so the scene was left as it was.");
    else if (outcome.delivered)
        p.failed(id, "approval_expired", "The change was not approved in time, so it was not made.");
    else
        p.failed(id, "device_disconnected", "This computer's helper did not pick up the change.");
}

void default_scenario(Player& p) {
    p.pause(300);
    p.plan(Json::array({task("inspect", "Inspect the scene", "in_progress"),
                        task("build", "Add the lantern and its light", "pending"),
                        task("check", "Check the result from the camera", "pending")}));
    p.say("I'll look at the scene first, so the lantern fits what is already there.");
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
    p.request(change, "blender.script",
              Json{{"script_id", "korimel.add_prop"}, {"description", "Add a lantern with a warm light"}});
    auto outcome =
        p.scene_change(change, "Add a low-poly lantern with a warm point light to the table.", kLanternScript);
    if (!outcome.reported || !outcome.reported->value("approved", false)) {
        report_not_made(p, change, outcome);
        p.say(outcome.reported
                  ? "\n\nUnderstood, I left the scene as it was. Tell me what to change and I'll try again."
                  : "\n\nThe change was not made. Your scene is as it was.");
        p.plan(Json::array({task("inspect", "Inspect the scene", "completed"),
                            task("build", "Add the lantern and its light", "blocked"),
                            task("check", "Check the result from the camera", "pending")}));
        p.usage(2, 8410, 402, 1);
        p.finish("completed", Json{{"outcome", "blocked"}, {"reason", "The scene change was not approved."}});
        return;
    }
    report_change(p, change);
    p.plan(Json::array({task("inspect", "Inspect the scene", "completed"),
                        task("build", "Add the lantern and its light", "completed"),
                        task("check", "Check the result from the camera", "completed")}));
    p.say("\n\nDone. The lantern sits on the table with a warm light inside, saved as `" + p.folder() +
          "/scenes/lantern_v001.blend`. The camera view looks right; lower the light's energy a little if the table "
          "reads too hot.");
    p.usage(4, 18234, 1320, 2);
    p.finish("completed", Json{{"outcome", "completed"}});
}

Json library_asset(const std::string& id, const std::string& name, const std::string& author, double polygons,
                   double bytes) {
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
    auto decision = p.ask_assets(question, query);
    if (decision.empty()) decision = "build";
    p.emit("assets_permission_resolved", Json{{"request_id", question}, {"decision", decision}});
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
    p.plan(Json::array({task("setup", "Set up the turntable camera", "completed"), unfinished[0], unfinished[1]}));
    p.say("I set up the turntable camera. Rendering comes next");
    p.pause(400);
    p.reach_limit("session_limit");
    p.usage(5, 48210, 2110, 1);
    p.finish("completed", Json{{"outcome", "usage_limit"},
                               {"reason", "You’ve used this session’s allowance."},
                               {"resets_at", p.session_resets_at()},
                               {"tasks", {{"unfinished", unfinished}}}});
}

std::string long_answer(const std::string& folder) {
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
           "- Reference: " +
           folder +
           "/Reference Images/lantern ref.jpg\n"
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
    p.say(long_answer(p.folder()), 12, 20);
    p.usage(3, 21480, 2890, 0);
    p.finish("completed", Json{{"outcome", "completed"}});
}

// {"deltas": n (default 1000), "perSecond": r (default 1000)}: n short deltas at r per second.
void deltas_scenario(Player& p) {
    const auto count = std::max(0, p.options().value("deltas", 1000));
    const auto per_second = std::max(1, p.options().value("perSecond", 1000));
    const auto period = std::chrono::nanoseconds(1'000'000'000LL / per_second);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        p.wait_until(start + period * i);
        p.emit("assistant_delta", Json{{"text", i % 12 == 11 ? "word.\n\n" : "word "}});
    }
    p.usage(1, 1200, count, 0);
    p.finish("completed", Json{{"outcome", "completed"}});
}

}  // namespace

std::string scenario_for(const std::string& message) {
    const auto text = lower(message);
    auto has = [&](std::initializer_list<const char*> words) {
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
    return name == "default" || name == "assets" || name == "failure" || name == "usage_limit" || name == "long" ||
           name == "deltas";
}

void play_scenario(Assistant& a, const std::string& run_id) {
    try {
        Player p(a, run_id);
        const auto& name = p.scenario();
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
    const std::size_t closing = 3;  // usage, outcome, finished
    const std::size_t target = events == 0 ? 0 : std::max<std::size_t>(events, 6);
    emit("task_list", Json{{"tasks", Json::array({task("light", "Light the scene", "completed")})}});
    std::size_t step = 0;
    auto room = [&](std::size_t n) { return target == 0 || run.events.size() + n + closing <= target; };
    auto one_step = [&] {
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
    if (target == 0) {
        emit("assistant_delta", Json{{"text", "I tidied the outliner and "}});
        emit("assistant_delta", Json{{"text", "added a key light."}});
        one_step();
        emit("assistant_delta", Json{{"text", " The scene is ready for a first render."}});
    } else {
        for (std::size_t words = 1; room(1); ++words) {
            if (words % 40 == 0 && room(4)) {
                one_step();
                continue;
            }
            emit("assistant_delta",
                 Json{{"text", std::string(words == 1 ? "" : " ") + "word" + std::to_string(words)}});
        }
    }
    emit("run_usage", Json{{"model_calls", 2}, {"input_tokens", 6100}, {"output_tokens", 420}, {"tool_calls", step}});
    a.finish(run, "completed", Json{{"outcome", "completed"}});
}

}  // namespace standin
