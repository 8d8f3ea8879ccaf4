/*
 * Checks the TypeScript bindings generated from the command table. The committed bindings file at
 * kBindingsPath under the source directory must equal typescript_bindings() byte for byte. The
 * generated text must also contain the exact function shape for each result form and some type
 * declarations.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "commands/bindings_ts.hpp"

using namespace korimel::commands;

// The file is read in binary mode, so line endings are compared as stored; a missing environment
// variable or unreadable file fails the test before any comparison.
TEST(Bindings, CommittedFileMatchesTheCommandTable) {
    const char* source = std::getenv("KORIMEL_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "KORIMEL_SOURCE_DIR is set by CTest";
    std::filesystem::path path = std::filesystem::path(source) / kBindingsPath;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(committed == typescript_bindings())
        << path << " is out of date: run `ninja -C build bindings` and commit the result";
}

// Three shapes are pinned. A success-or-error command wraps invoke in try/catch, rethrows real
// Error objects and returns other rejections as the error variant. A plain-value command returns
// the cast result, and a command with no result only awaits invoke.
TEST(Bindings, EachResultFormHasItsFunctionShape) {
    const std::string ts = typescript_bindings();
    auto has = [&](std::string_view piece) { return ts.find(piece) != std::string::npos; };
    EXPECT_TRUE(has("import { Channel, invoke } from \"./lib/bridge\";"));
    EXPECT_TRUE(
        has("  async apiStreamRunEvents(streamId: string, runId: string, lastEventId: string | null, "
            "channel: Channel<SseFrame>): Promise<Result<StreamEnd, KorimelError>> {\n"
            "    try {\n"
            "      return { status: \"ok\", data: (await invoke(\"api_stream_run_events\", "
            "{ streamId, runId, lastEventId, channel })) as StreamEnd };\n"
            "    } catch (e) {\n"
            "      if (e instanceof Error) throw e;\n"
            "      return { status: \"error\", error: e as KorimelError };\n"));
    EXPECT_TRUE(
        has("  async executorLogs(): Promise<LogLine[]> {\n"
            "    return (await invoke(\"executor_logs\")) as LogLine[];\n"));
    EXPECT_TRUE(has("  async appQuit(): Promise<void> {\n    await invoke(\"app_quit\");\n"));
    EXPECT_TRUE(has("export type RecoveryError =\n"));
    EXPECT_TRUE(has("  | { type: \"DataTooLarge\"; max_bytes: number }\n"));
    EXPECT_TRUE(has("  commands?: string[] | null;\n"));
    EXPECT_TRUE(has("export type LegalDocument =\n  | \"license\"\n  | \"third_party_notices\";\n"));
}
