// The attachment and artifact commands through the dispatcher, as the pages call them, with a
// signed-in session, a project folder and the stand-in executor as the media engine.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <deque>

#include "attachments/fixture.hpp"
#include "commands/dispatcher.hpp"
#include "executor/support.hpp"
#include "korimel/api/url.hpp"
#include "korimel/attachments/import.hpp"
#include "korimel/attachments/prepare.hpp"
#include "korimel/auth/session.hpp"
#include "korimel/base64.hpp"
#include "korimel/drop.hpp"
#include "korimel/state.hpp"
#include "korimel/workspaces/store.hpp"
#include "platform/clipboard.hpp"
#include "platform/credentials.hpp"
#include "platform/folder_picker.hpp"
#include "platform/services.hpp"
#include "support/fake_app_handle.hpp"
#include "support/fake_opener.hpp"
#include "support/hostile_files.hpp"
#include "support/invoke.hpp"

using namespace korimel;
using korimel::testing::kSession;
using korimel::testing::read_file;
using korimel::testing::write_file;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::string kWorkspace = "6f1c2a4e-8b3d-4f5a-9c7e-1d2b3a4c5e6f";

class FakeFilesPicker final : public platform::FolderPicker {
public:
    asio::awaitable<std::optional<fs::path>> pick_folder(std::string, platform::PickMode, fs::path) override {
        co_return std::nullopt;
    }
    asio::awaitable<std::vector<fs::path>> pick_files(std::string title) override {
        std::lock_guard lock(mutex);
        titles.push_back(title);
        co_return next;
    }
    std::mutex mutex;
    std::vector<fs::path> next;
    std::vector<std::string> titles;
};

// A clipboard that offers what the test sets, or cannot be had (nothing set), and takes text
// while `writable`.
class FakeClipboard final : public platform::Clipboard {
public:
    std::optional<platform::ClipboardOffer> read() override {
        std::lock_guard lock(mutex);
        return offer;
    }
    bool write_text(const std::string& text) override {
        std::lock_guard lock(mutex);
        if (writable) written.push_back(text);
        return writable;
    }
    std::mutex mutex;
    std::optional<platform::ClipboardOffer> offer;
    bool writable = true;
    std::vector<std::string> written;
};

std::string png_file(int width, int height) {
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(image, 0x3366ccff);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", nullptr, nullptr);
    std::string out(buffer, size);
    g_free(buffer);
    g_object_unref(image);
    return out;
}

class AttachmentCommands : public ::testing::Test {
protected:
    void SetUp() override {
        auto url = validate_base_url("http://127.0.0.1:9", kApiUrlVariable, kApiLabel);
        ASSERT_TRUE(url);
        session = std::make_shared<SessionStore>(ServiceConnection{*url, nullptr},
                                                 std::make_shared<platform::MemoryCredentialStore>(), [] {});
        session->set_signed_in_for_tests({"user-1", "user-1@example.com", "user"}, {"tok", unix_now_secs() + 3600});
        WorkspaceStore store;
        store.workspaces.push_back(Workspace{.id = kWorkspace,
                                             .path = standin.project.string(),
                                             .name = "My Project",
                                             .user_id = "user-1",
                                             .last_used_at = 1.0});
        store.workspaces.push_back(Workspace{
            .id = "other", .path = standin.root.string(), .name = "x", .user_id = "user-2", .last_used_at = 1.0});
        ko->runtime = &rt;
        ko->session = session;
        ko->workspaces = std::make_shared<WorkspaceState>(store);
        ko->workspaces_path = standin.root / "data" / "workspaces.json";
        ko->resource_dir = standin.resources;
        ko->pending_drop = std::make_shared<DropState>();
        services->folder_picker = picker;
        services->opener = opener;
    }

    commands::Answer call(std::string_view name, json args) {
        commands::Context ctx{app, services, ko, &rt, "main"};
        auto answer = korimel::testing::invoke(dispatcher, name, std::move(args), ctx);
        EXPECT_TRUE(answer);
        return answer ? *answer : commands::Answer::reject("unknown");
    }
    json ok(std::string_view name, json args) {
        auto answer = call(name, std::move(args));
        EXPECT_EQ(answer.kind, commands::Answer::Kind::ok) << name << ": " << answer.value.dump();
        return answer.value;
    }
    // The answer as the page reads it, members in the order sent.
    std::string text(std::string_view name, json args) { return call(name, std::move(args)).value.dump(); }
    json error(std::string_view name, json args) {
        auto answer = call(name, std::move(args));
        EXPECT_EQ(answer.kind, commands::Answer::Kind::error) << name << ": " << answer.value.dump();
        return answer.value;
    }
    fs::path source(const std::string& name, std::string_view bytes) {
        auto path = standin.root / "sources" / name;
        write_file(path, bytes);
        return path;
    }
    json attach(const std::string& name, std::string_view bytes) {
        picker->next = {source(name, bytes)};
        auto result = ok("attachment_pick", {{"workspaceId", kWorkspace}, {"sessionId", kSession}});
        EXPECT_EQ(result["attachments"].size(), 1u) << result.dump();
        return result["attachments"][0];
    }
    json prepare(const std::string& id) { return ok("attachment_prepare", {{"workspaceId", kWorkspace}, {"id", id}}); }
    void media(const json& steps) const {
        std::ofstream(standin.executor_dir / "scenario.json") << json{{"media", steps}}.dump();
    }
    fs::path root() const { return attachments::attachment_root_of(standin.project); }

    korimel::test::StandinFolder standin;
    runtime::Runtime rt{2, 2};
    commands::Dispatcher dispatcher;
    std::shared_ptr<korimel::testing::FakeAppHandle> app = std::make_shared<korimel::testing::FakeAppHandle>();
    std::shared_ptr<FakeFilesPicker> picker = std::make_shared<FakeFilesPicker>();
    std::shared_ptr<korimel::testing::FakeOpener> opener = std::make_shared<korimel::testing::FakeOpener>();
    std::shared_ptr<platform::Services> services = std::make_shared<platform::Services>();
    std::shared_ptr<SessionStore> session;
    std::shared_ptr<Korimel> ko = std::make_shared<Korimel>();
};

}  // namespace

TEST_F(AttachmentCommands, PickListRemove) {
    picker->next = {};
    EXPECT_EQ(ok("attachment_pick", {{"workspaceId", kWorkspace}, {"sessionId", kSession}}).dump(),
              R"({"attachments":[],"failures":[]})");
    EXPECT_EQ(picker->titles.at(0), "Attach files");

    std::vector<fs::path> many;
    for (int i = 0; i < 22; ++i)
        many.push_back(source("n" + std::to_string(i) + ".txt", "note " + std::to_string(i % 2)));
    picker->next = many;
    auto answer = call("attachment_pick", {{"workspaceId", kWorkspace}, {"sessionId", kSession}});
    EXPECT_TRUE(answer.value.dump().starts_with(R"({"attachments":[{"id":)"));
    json picked = answer.value;
    EXPECT_EQ(picked["attachments"].size(), 20u);
    EXPECT_EQ(picked["failures"], json::array({"Only 20 files can be attached at once."}));

    auto listed = ok("attachment_list", {{"workspaceId", kWorkspace}, {"sessionId", kSession}});
    ASSERT_EQ(listed.size(), 20u);
    EXPECT_EQ(listed[0]["name"], "n0.txt");
    EXPECT_EQ(ok("attachment_list", {{"workspaceId", kWorkspace}, {"sessionId", "elsewhere"}}), json::array());
    for (auto& a : listed) EXPECT_EQ(ok("attachment_remove", {{"workspaceId", kWorkspace}, {"id", a["id"]}}), nullptr);
    EXPECT_TRUE(fs::is_empty(root() / "store"));

    EXPECT_EQ(error("attachment_remove", {{"workspaceId", kWorkspace}, {"id", "NOT-AN-ID"}})["message"],
              "Unknown attachment.");
    EXPECT_EQ(error("attachment_list", {{"workspaceId", "other"}, {"sessionId", kSession}})["message"],
              "That project folder isn't on this computer.");
    for (const char* bad : {"0b7c6f2e", "", "session-1"})
        EXPECT_EQ(error("attachment_pick", {{"workspaceId", kWorkspace}, {"sessionId", bad}})["message"],
                  "Unknown session.");
    EXPECT_EQ(picker->titles.size(), 2u);
    session->clear_session();
    EXPECT_EQ(error("attachment_list", {{"workspaceId", kWorkspace}, {"sessionId", kSession}})["kind"],
              "session_expired");
}

// The clipboard's two commands, their answers and errors as the page receives them: a copied
// file is attached from the clipboard, text is put on it, and a clipboard that cannot be had
// fails with the line the page shows.
TEST_F(AttachmentCommands, TheClipboardIsPastedFromAndCopiedTo) {
    auto clipboard = std::make_shared<FakeClipboard>();
    services->clipboard = clipboard;
    const json where{{"workspaceId", kWorkspace}, {"sessionId", kSession}};
    clipboard->offer = platform::ClipboardOffer{{source("copied.txt", "copied")}, std::nullopt};
    auto pasted = ok("attachment_paste_clipboard", where);
    EXPECT_EQ(pasted["kind"], "files");
    ASSERT_EQ(pasted["attachments"].size(), 1u) << pasted.dump();
    EXPECT_EQ(pasted["attachments"][0]["name"], "copied.txt");
    clipboard->offer = std::nullopt;
    auto unread = error("attachment_paste_clipboard", where);
    EXPECT_EQ(unread["kind"], "internal");
    EXPECT_EQ(unread["message"], "The clipboard is unavailable.");

    EXPECT_EQ(ok("clipboard_copy_text", {{"text", "/projects/a b/scene.blend"}}), nullptr);
    EXPECT_EQ(clipboard->written, std::vector<std::string>{"/projects/a b/scene.blend"});
    clipboard->writable = false;
    auto uncopied = error("clipboard_copy_text", {{"text", "x"}});
    EXPECT_EQ(uncopied["kind"], "internal");
    EXPECT_EQ(uncopied["message"], "The text could not be copied.");
}

// Entries come with the project folder from anywhere: a name under entries/ that is no small
// regular file is skipped by the list, at once, and the others are listed.
TEST_F(AttachmentCommands, TheListSkipsEntriesThatAreNoFiles) {
    auto kept = attach("notes.txt", "text");
    const std::vector<std::string> ids = {
        "0b7c6f2e-1a2b-4c3d-8e9f-0a1b2c3d4e50", "0b7c6f2e-1a2b-4c3d-8e9f-0a1b2c3d4e51",
        "0b7c6f2e-1a2b-4c3d-8e9f-0a1b2c3d4e52", "0b7c6f2e-1a2b-4c3d-8e9f-0a1b2c3d4e53"};
    std::vector<fs::path> planted;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        planted.push_back(attachments::entry_file_path(root(), ids[i]));
        korimel::testing::make_hostile(planted.back(), korimel::testing::hostile_files()[i].kind);
    }
    auto listed = korimel::testing::answer_within(
        [&] {
            return call("attachment_list", {{"workspaceId", kWorkspace}, {"sessionId", kSession}});
        },
        planted);
    ASSERT_TRUE(listed) << "the list did not come back";
    ASSERT_EQ(listed->kind, commands::Answer::Kind::ok) << listed->value.dump();
    ASSERT_EQ(listed->value.size(), 1u) << listed->value.dump();
    EXPECT_EQ(listed->value[0]["id"], kept["id"]);
    for (const auto& id : ids)
        EXPECT_EQ(error("attachment_thumbnail", {{"workspaceId", kWorkspace}, {"id", id}})["message"],
                  "This attachment is gone.");
}

TEST_F(AttachmentCommands, DropsAreImportedOnceByTheirOwnId) {
    auto announced = register_file_drop(*ko->pending_drop, {source("plate.png", "png bytes")});
    const json args = {{"dropId", "another"}, {"workspaceId", kWorkspace}, {"sessionId", kSession}};
    EXPECT_EQ(error("attachment_import_drop", args)["message"],
              "Those files are no longer available. Drop them again.");
    json own = {{"dropId", announced.drop_id}, {"workspaceId", kWorkspace}, {"sessionId", "bad"}};
    EXPECT_EQ(error("attachment_import_drop", own)["message"], "Unknown session.");
    // The session id is used exactly as written.
    own["sessionId"] = "{5E1F0C0A-9D3B-4C51-A1F0-2B7E9C3D4A10}";
    auto imported = ok("attachment_import_drop", own);
    ASSERT_EQ(imported["attachments"].size(), 1u);
    EXPECT_EQ(imported["attachments"][0]["session_id"], "{5E1F0C0A-9D3B-4C51-A1F0-2B7E9C3D4A10}");
    EXPECT_EQ(error("attachment_import_drop", own)["message"], "Those files are no longer available. Drop them again.");
}

TEST_F(AttachmentCommands, PastedBytesAreStrictBase64WithinALengthBound) {
    const std::string image = png_file(4, 4);
    auto args = [&](std::string data) {
        return json{{"workspaceId", kWorkspace},
                    {"sessionId", kSession},
                    {"name", "shot.jpeg"},
                    {"dataBase64", std::move(data)}};
    };
    auto saved = ok("attachment_import_bytes", args(base64::encode(image)));
    EXPECT_EQ(saved["name"], "shot.png");
    EXPECT_EQ(saved["media_type"], "image/png");
    const std::string good = base64::encode(image);
    // "\u00e9" is two bytes from 0x80 up in place of two characters: the length still fits.
    for (std::string bad :
         {good.substr(0, 20) + "\n" + good.substr(20), good.substr(0, good.find('=')), good + "=", std::string("QQ=="),
          std::string("QR=="), "*" + good.substr(1), good.substr(0, 40) + "\u00e9" + good.substr(42)}) {
        if (bad == "QQ==") continue;  // one byte "A": valid Base64, refused later as no image
        SCOPED_TRACE(bad.substr(0, 30));
        EXPECT_EQ(error("attachment_import_bytes", args(bad))["message"], "The pasted image is damaged.");
    }
    EXPECT_EQ(error("attachment_import_bytes", args("QQ=="))["message"],
              "Only PNG, JPEG and WebP images can be pasted.");
    // The length bound decides before decoding; text at the bound is decoded (and is no image).
    EXPECT_EQ(error("attachment_import_bytes", args(std::string(44'739'248, 'A')))["message"],
              "Pasted images must be under 32 MB.");  // 33,554,436 decoded bytes: the save's own limit
    EXPECT_EQ(error("attachment_import_bytes", args(std::string(44'739'240, 'A')))["message"],
              "Only PNG, JPEG and WebP images can be pasted.");
    EXPECT_EQ(error("attachment_import_bytes", args(std::string(44'739'249, '*')))["message"],
              "Pasted images must be under 32 MB.");
}

// Names the program gives attachments, from a picked file's name or a pasted image's, show no
// invisible control: none can make "exe.png" read as "gnp.exe" or hide part of a name. The
// selectors and joiners that belong to an emoji or a word stay where they join something.
TEST_F(AttachmentCommands, NamesLoseInvisibleControlsButKeepTheirJoins) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"invoice\u202Efdp.txt", "invoicefdp.txt"},
        {"\u202Aa\u202Bb\u202Cc\u202Dd.png", "abcd.png"},
        {"\u2066x\u2067y\u2068z\u2069.png", "xyz.png"},
        {"\u200Eleft\u200F\u061C.txt", "left.txt"},
        {"zero\u200Bwidth\u2060\uFEFF.txt", "zerowidth.txt"},
        // Every other default-ignorable character as well.
        {"soft\u00ADhyphen.txt", "softhyphen.txt"},
        {"fill\u3164er\u115F\u1160\uFFA0.txt", "filler.txt"},
        {"op\u2061\u2062\u2063\u2064.txt", "op.txt"},
        {"tag\U000E0001\U000E0041\U000E007F.txt", "tag.txt"},
        {"sep\u1820\u180E\u1820.txt", "sep\u1820\u1820.txt"},  // the Mongolian vowel separator
        {"\u17B4\U0001BCA0\U0001D173\uFFF0x.txt", "x.txt"},
        {"\u05E9\u05DC\u05D5\u05DD.txt", "\u05E9\u05DC\u05D5\u05DD.txt"},  // right-to-left text stays
        // An emoji with its selector, joined emoji and a Persian word keep their letters whole...
        {"love\u2764\uFE0F.png", "love\u2764\uFE0F.png"},
        {"1\uFE0F\u20E3.png", "1\uFE0F\u20E3.png"},  // a keycap
        // every variation selector after a character that shows: a symbol's text form, an
        // ideograph's registered form, a Mongolian letter's form,
        {"\u2764\uFE0E\u2702\uFE00.png", "\u2764\uFE0E\u2702\uFE00.png"},
        {"\u845B\U000E0100\u8FBB\U000E01EF.txt", "\u845B\U000E0100\u8FBB\U000E01EF.txt"},
        {"\u182A\u180B\u1820\u180C\u1821\u180D\u1822\u180F.txt",
         "\u182A\u180B\u1820\u180C\u1821\u180D\u1822\u180F.txt"},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467.png", "\U0001F468\u200D\U0001F469\u200D\U0001F467.png"},
        {"\U0001F3F3\uFE0F\u200D\U0001F308.png", "\U0001F3F3\uFE0F\u200D\U0001F308.png"},
        {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.txt",
         "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.txt"},
        {"e\u0301\u034F\u0323.txt", "e\u0301\u034F\u0323.txt"},
        // ...while the controls around them still go,
        {"\u202E\U0001F468\u200D\U0001F469\u200B.png", "\U0001F468\u200D\U0001F469.png"},
        {"\u0645\u06CC\u2066\u200C\u062E.txt", "\u0645\u06CC\u200C\u062E.txt"},  // joined once the isolate is gone
        // and so do a selector or a joiner that joins nothing: at either end, doubled, beside a blank or
        // the punctuation of a name.
        {"\u200Dstart.txt", "start.txt"},
        {"\uFE0Fstart.txt", "start.txt"},
        {"end\u200C.txt", "end.txt"},
        {"x.\u034Ftxt", "x.txt"},
        {"a\u200D\u200Db.txt", "ab.txt"},
        {"a\u200C\u200Db.txt", "ab.txt"},
        {"a\u2764\uFE0F\uFE0F.png", "a\u2764\uFE0F.png"},
        {"\uFE0E\U000E0100\u180Bvs.txt", "vs.txt"},
        {"vs\uFE0E\U000E0100\u180B.txt", "vs\uFE0E.txt"},
        {"a \uFE00b \u180F.txt", "a b .txt"},
        {"\u2764\uFE0F\u200D.png", "\u2764\uFE0F.png"},
        {"two\u200C words\u200D .txt", "two words .txt"},
        {"\U0001F468\u200D_\U0001F469.png", "\U0001F468_\U0001F469.png"},
    };
    const std::string image = png_file(2, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(attach(c.in, "text")["name"], c.out);
        auto pasted = ok("attachment_import_bytes", {{"workspaceId", kWorkspace},
                                                     {"sessionId", kSession},
                                                     {"name", c.in},
                                                     {"dataBase64", base64::encode(image)}});
        const std::string stem = c.out.substr(0, c.out.rfind('.'));
        EXPECT_EQ(pasted["name"], stem + ".png");
    }
}

TEST_F(AttachmentCommands, ThumbnailBoundary) {
    auto a = attach("plate.png", "png");
    const json args = {{"workspaceId", kWorkspace}, {"id", a["id"]}};
    EXPECT_EQ(error("attachment_thumbnail", args)["message"], "No preview yet.");
    const auto thumb = attachments::thumbnail_path(root(), a["sha256"].get<std::string>());
    write_file(thumb, std::string(524'288, 'j'));
    EXPECT_EQ(base64::decode_strict(ok("attachment_thumbnail", args).get<std::string>())->size(), 524'288u);
    write_file(thumb, std::string(524'289, 'j'));
    auto e = error("attachment_thumbnail", args);
    EXPECT_EQ(e["message"], "The preview is too large.");
    EXPECT_EQ(e["kind"], "validation");
}

TEST_F(AttachmentCommands, OpenOnlyFilesOfTheEntrysOwnType) {
    auto copy = attach("scene.blend", "blend");
    EXPECT_EQ(ok("attachment_open", {{"workspaceId", kWorkspace}, {"id", copy["id"]}}), nullptr);
    EXPECT_EQ(opener->paths().at(0),
              attachments::stored_file_path(root(), copy["sha256"].get<std::string>(), "blend").string());

    // An entry file from elsewhere that points its reference at a program.
    const fs::path entry_file = attachments::entry_file_path(root(), copy["id"].get<std::string>());
    auto entry = json::parse(read_file(entry_file));
    entry["mode"] = "reference";
    entry["source_path"] = "/bin/sh";
    write_file(entry_file, entry.dump());
    auto refused = error("attachment_open", {{"workspaceId", kWorkspace}, {"id", copy["id"]}});
    EXPECT_EQ(refused["message"], "This attachment is no longer on this computer.");
    EXPECT_EQ(opener->paths().size(), 1u);

    // A link planted in the store in place of the copy.
    entry["mode"] = "copy";
    write_file(entry_file, entry.dump());
    const auto stored = attachments::stored_file_path(root(), copy["sha256"].get<std::string>(), "blend");
    fs::remove(stored);
    fs::create_symlink("/bin/sh", stored);
    EXPECT_EQ(error("attachment_open", {{"workspaceId", kWorkspace}, {"id", copy["id"]}})["message"],
              "This attachment is no longer on this computer.");
    EXPECT_EQ(opener->paths().size(), 1u);
    entry["mode"] = "reference";

    // A reference whose source moved is gone even though a copy of its content exists.
    entry["source_path"] = (standin.root / "moved.blend").string();
    write_file(entry_file, entry.dump());
    EXPECT_EQ(error("attachment_open", {{"workspaceId", kWorkspace}, {"id", copy["id"]}})["message"],
              "This attachment is no longer on this computer.");
    opener->fail = true;
    auto other = attach("x.txt", "x");
    EXPECT_EQ(error("attachment_open", {{"workspaceId", kWorkspace}, {"id", other["id"]}})["message"],
              "No application could open this file.");
}

TEST_F(AttachmentCommands, PrepareAnImageWithTheMediaEngine) {
    auto a = attach("plate.png", png_file(640, 320));
    const std::string prepared = text("attachment_prepare", {{"workspaceId", kWorkspace}, {"id", a["id"]}});
    EXPECT_EQ(prepared, R"({"id":")" + a["id"].get<std::string>() +
                            R"(","status":"ready","message":null,"meta":{"bytes":)" +
                            std::to_string(a["bytes"].get<int>()) + R"(,"height":320,"kind":"image","width":640}})");
    auto events = app->events_named(attachments::kAttachmentPreparedEvent);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, prepared);
    EXPECT_TRUE(events[0].text.starts_with(R"({"id":)"));
    auto listed = ok("attachment_list", {{"workspaceId", kWorkspace}, {"sessionId", kSession}});
    EXPECT_EQ(listed[0]["has_thumbnail"], true);
    auto thumb = base64::decode_strict(
        ok("attachment_thumbnail", {{"workspaceId", kWorkspace}, {"id", a["id"]}}).get<std::string>());
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->substr(0, 3), "\xFF\xD8\xFF");

    auto start = standin.starts().back();
    EXPECT_EQ(start["argv"], json({standin.program.string(), "media", "prepare", "--workspace",
                                   standin.project.string(), "--id", a["id"]}));

    EXPECT_EQ(error("attachment_prepare",
                    {{"workspaceId", kWorkspace}, {"id", "11111111-2222-4333-8444-555555555555"}})["message"],
              "This attachment is gone.");
    EXPECT_EQ(app->events_named(attachments::kAttachmentPreparedEvent).size(), 1u);
}

TEST_F(AttachmentCommands, MediaEngineAnswers) {
    auto a = attach("notes.txt", "text");
    struct Case {
        json steps;
        std::string status;
        json message;
        json meta;
    } cases[] = {
        {{{{"print", "loading 10%"}}, {{"print", R"({"status":"ready","meta":{"pages":1}})"}}},
         "ready",
         nullptr,
         {{"pages", 1}}},
        {{{{"print", R"({"status":"failed","message":"Broken file."})"}}, {{"print", R"({"status":"ready"})"}}},
         "failed",
         "Broken file.",
         nullptr},
        {{{{"print", R"({"status":"READY"})"}}}, "failed", "This file could not be read.", nullptr},
        {{{{"print", R"({"status":"ready"})"}}, {{"exit", 3}}}, "ready", nullptr, nullptr},
        {{{{"print", R"( "just text" )"}}}, "failed", "This file could not be read.", nullptr},
        {{{{"print", R"({"status":"no","message":""})"}}}, "failed", "", nullptr},
        {json::array(), "failed", "The media engine returned no result.", nullptr},
        {{{{"print", "READY"}}}, "failed", "The media engine returned no result.", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps.dump());
        media(c.steps);
        auto prepared = prepare(a["id"]);
        EXPECT_EQ(prepared["status"], c.status);
        EXPECT_EQ(prepared["message"], c.message);
        EXPECT_EQ(prepared["meta"], c.meta);
    }
    EXPECT_EQ(app->events_named(attachments::kAttachmentPreparedEvent).size(), std::size(cases));
}

// The engine answers and exits, but a child it left holds its output open: the job ends soon
// after the engine, and the child is gone with it, whether it stayed in the engine's group or
// left it as a daemon does. The child holds the output past the hang limit: a job that waited
// for it would not answer.
TEST_F(AttachmentCommands, AGrandchildHoldingTheOutputDoesNotHoldTheJob) {
    auto a = attach("notes.txt", "text");
    for (const char* leave : {"", "double_fork"}) {
        SCOPED_TRACE(leave);
        std::filesystem::remove(standin.executor_dir / "transcript.jsonl");
        media({{{"spawn_child", korimel::testing::beyond_hang_limit_seconds()}, {"leave", leave}},
               {{"print", R"({"status":"ready"})"}}});
        EXPECT_EQ(prepare(a["id"])["status"], "ready");
        const pid_t engine = standin.starts().back()["pid"].get<pid_t>();
        ASSERT_EQ(standin.children().size(), 1u);
        const pid_t child = standin.children()[0];
        EXPECT_TRUE(korimel::testing::eventually([&] { return korimel::test::process_gone(child); }));
        // The group bore the engine's pid; nothing of it is left.
        EXPECT_NE(::kill(-engine, 0), 0);
    }
}

TEST_F(AttachmentCommands, CancelAndASecondPrepareOfTheSameId) {
    auto a = attach("notes.txt", "text");
    const json id = a["id"];
    EXPECT_EQ(ok("attachment_cancel", {{"id", "nothing-running"}}), nullptr);
    media(json::parse(R"([{"hang": true}])"));

    auto first = std::async(std::launch::async, [&] { return prepare(id); });
    if (!korimel::testing::eventually([&] { return ko->attachment_jobs.size() > 0; })) {
        ADD_FAILURE() << "the first preparation never ran";
        ok("attachment_cancel", {{"id", id}});
        return;
    }
    const auto before = standin.starts().size();
    auto second = std::async(std::launch::async, [&] { return prepare(id); });
    EXPECT_EQ(first.get(), json({{"id", id}, {"status", "cancelled"}, {"message", nullptr}, {"meta", nullptr}}));
    // The first call's end left the second call's job in the table: it can still be cancelled.
    EXPECT_TRUE(korimel::testing::eventually([&] { return standin.starts().size() > before; }));
    EXPECT_EQ(ko->attachment_jobs.size(), 1u);
    EXPECT_EQ(ok("attachment_cancel", {{"id", id}}), nullptr);
    EXPECT_EQ(second.get()["status"], "cancelled");
    EXPECT_EQ(ko->attachment_jobs.size(), 0u);
    EXPECT_EQ(app->events_named(attachments::kAttachmentPreparedEvent).size(), 2u);
    for (const auto& start : standin.starts()) {
        const pid_t pid = start["pid"].get<pid_t>();
        EXPECT_TRUE(korimel::testing::eventually([&] { return ::kill(pid, 0) != 0; }))
            << "engine " << pid << " still runs";
    }
}

// A cancelled preparation ends what its engine started as well, a daemon that left the
// engine's session included.
TEST_F(AttachmentCommands, ACancelEndsWhatTheEngineStarted) {
    auto a = attach("notes.txt", "text");
    media(json::parse(R"([{"spawn_child": 120, "leave": "double_fork"}, {"hang": true}])"));
    auto prepared = std::async(std::launch::async, [&] { return prepare(a["id"]); });
    // The cancel comes however the wait ended: the engine would hang for ever.
    EXPECT_TRUE(korimel::testing::eventually([&] { return standin.children().size() == 1; }));
    EXPECT_EQ(ok("attachment_cancel", {{"id", a["id"]}}), nullptr);
    EXPECT_EQ(prepared.get()["status"], "cancelled");
    for (const pid_t child : standin.children())
        EXPECT_TRUE(korimel::testing::eventually([&] { return korimel::test::process_gone(child); }));
}

TEST_F(AttachmentCommands, AnEngineThatHangsRunsOutOfTime) {
    media({{{"print", "working"}}, {{"hang", true}}});
    auto command = executor_module_command(standin.program,
                                           {"media", "prepare", "--workspace", standin.project.string(), "--id", "x"});
    // Long enough for the engine to start and say so on a loaded machine that also pauses it for
    // seconds (or under the sanitizers).
    auto future = asio::co_spawn(rt.executor(),
                                 attachments::run_prepare_job(command, "x", {.time_limit = std::chrono::seconds(5)}),
                                 asio::use_future);
    auto result = future.get();
    EXPECT_EQ(result, attachments::prepared_failed("x", attachments::kPreparingTookTooLong));
    ASSERT_FALSE(standin.starts().empty());
    const pid_t engine = standin.starts().back()["pid"].get<pid_t>();
    EXPECT_NE(::kill(engine, 0), 0);

    command.program = standin.root / "no-such-engine";
    EXPECT_EQ(asio::co_spawn(rt.executor(), attachments::run_prepare_job(command, "x"), asio::use_future).get().message,
              "The media engine could not start.");
}

TEST_F(AttachmentCommands, ArtifactsThroughTheCommands) {
    write_file(standin.project / "renders" / "beauty.png", png_file(2, 2));
    write_file(standin.root / "outside.png", "outside");
    const std::string inside = (standin.project / "renders" / "beauty.png").string();
    auto info = ok("artifact_info", {{"target", "file://" + inside}});
    EXPECT_TRUE(text("artifact_info", {{"target", inside}}).starts_with(R"({"path":)"));
    EXPECT_EQ(info["allowed"], true);
    auto outside = ok("artifact_info", {{"target", (standin.root / "outside.png").string()}});
    EXPECT_EQ(outside["exists"], false);
    EXPECT_TRUE(outside["bytes"].is_null());
    EXPECT_EQ(*base64::decode_strict(ok("artifact_read", {{"target", inside}}).get<std::string>()), png_file(2, 2));
    EXPECT_EQ(ok("artifact_open", {{"target", inside}}), nullptr);
    EXPECT_EQ(ok("artifact_reveal", {{"target", inside}}), nullptr);
    EXPECT_EQ(opener->paths(), std::vector<std::string>{inside}) << opener->paths().size();
    EXPECT_EQ(opener->revealed(), std::vector<std::string>{inside});
    // Outside the project folders one answer whether the file is there or not, links and ".."
    // resolved first; only inside them is a missing file told as such.
    fs::create_symlink(standin.root, standin.project / "up");
    for (const fs::path& outside :
         {standin.root / "outside.png", standin.root / "nothing.png", standin.project / ".." / "outside.png",
          standin.project / ".." / "nothing.png", standin.project / "up" / "outside.png",
          standin.project / "up" / "nothing.png", standin.project / "missing" / ".." / ".." / "nothing.png"}) {
        SCOPED_TRACE(outside);
        for (const char* command : {"artifact_open", "artifact_reveal", "artifact_read"})
            EXPECT_EQ(error(command, {{"target", outside.string()}})["message"],
                      "Only files in your project folders can be opened from chat.");
    }
    EXPECT_EQ(error("artifact_open", {{"target", (standin.project / "renders" / "gone.png").string()}})["message"],
              "This file no longer exists. It may have been moved or deleted.");
    opener->fail = true;
    EXPECT_EQ(error("artifact_reveal", {{"target", inside}})["message"], "The file could not be shown.");
    EXPECT_EQ(error("artifact_open", {{"target", inside}})["message"], "No application could open this file.");
}

// A preparation still running when the program ends (its runtime stopped and gone, as the shell
// does at exit) takes its engine's whole group with it.
TEST_F(AttachmentCommands, JobsEndWithTheProgram) {
    auto a = attach("notes.txt", "text");
    media(json::parse(R"([{"spawn_child": 120}, {"spawn_child": 120, "leave": "setsid"}, {"hang": true}])"));
    auto program = std::make_unique<runtime::Runtime>(2, 2);
    commands::Context ctx{app, services, ko, program.get(), "main"};
    dispatcher.dispatch("attachment_prepare", {{"workspaceId", kWorkspace}, {"id", a["id"]}}, ctx,
                        [](commands::Answer) {});
    // The engine started both children (the program ends however this wait ended).
    EXPECT_TRUE(korimel::testing::eventually([&] { return standin.children().size() == 2; }));
    const auto starts = standin.starts();
    program->shutdown();
    ko->attachment_jobs.clear();  // as the shell does at exit, before the runtime goes
    program.reset();
    ASSERT_FALSE(starts.empty());
    const pid_t engine = starts.back()["pid"].get<pid_t>();
    EXPECT_TRUE(korimel::testing::eventually([&] { return ::kill(-engine, 0) != 0; }))
        << "the engine's group outlived the runtime";
    for (const pid_t child : standin.children())
        EXPECT_TRUE(korimel::testing::eventually([&] { return korimel::test::process_gone(child); })) << child;
}
