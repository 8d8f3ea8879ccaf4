// Preparing an attachment with the media engine (the executor program's "media prepare"): the
// job that runs it and the reading of its answer.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "korimel/executor/launch.hpp"

namespace korimel::attachments {

inline constexpr std::string_view kAttachmentPreparedEvent = "korimel://attachment-prepared";
inline constexpr std::string_view kEngineCouldNotStart = "The media engine could not start.";
inline constexpr std::string_view kPreparingTookTooLong = "Preparing this file took too long.";
inline constexpr std::string_view kEngineStopped = "The media engine stopped unexpectedly.";
inline constexpr std::string_view kEngineNoResult = "The media engine returned no result.";
inline constexpr std::string_view kFileNotReadable = "This file could not be read.";

struct AttachmentPrepared {
    std::string id;
    std::string status;  // "ready", "failed" or "cancelled"
    std::optional<std::string> message;
    nlohmann::json meta;  // null unless ready

    bool operator==(const AttachmentPrepared&) const = default;
};

// {"id", "status", "message", "meta"} in this order; absent message or meta as null.
nlohmann::ordered_json attachment_prepared_json(const AttachmentPrepared& result);

AttachmentPrepared prepared_failed(std::string id, std::string_view message);
AttachmentPrepared prepared_cancelled(std::string id);

// The first output line that is a JSON value decides; lines that are not JSON are skipped.
AttachmentPrepared judge_media_output(std::string id, std::string_view output);

struct PrepareLimits {
    std::chrono::milliseconds time_limit = std::chrono::seconds(180);
    // How long the output is still read once the engine has exited: a grandchild that inherited
    // the engine's output must not keep a finished job waiting for the time limit.
    std::chrono::milliseconds drain_after_exit = std::chrono::milliseconds(500);
};

// Runs the engine in its own process group with an empty environment but the command's, reads
// its output and judges it. The whole group is killed when the job ends, whether it finished,
// ran out of time or was aborted (an abort ends the wait with operation_aborted).
asio::awaitable<AttachmentPrepared> run_prepare_job(ModuleCommand command, std::string id, PrepareLimits limits = {});

}  // namespace korimel::attachments
