// What the stand-in executor's parts share: its control output, its approvals, and its link to
// the stand-in service.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace standin_executor {

using json = nlohmann::json;

// One control line with that event object.
void emit(const json& event);

// Raises an approval (members of "approval_pending", plus an optional "session_id"), waits for
// the answer, reports it resolved and, when it allows the chat session, the session allowed.
// The "approval" line that answered it; none when the approval expired first or `withdrawn`
// (when given) said that nobody waits for the answer any more.
std::optional<json> approval(const json& request, const std::function<bool()>& withdrawn = nullptr);

// The chat session was allowed (by the "allow_sessions" line or an approval for the session).
bool session_allowed(const std::string& session_id);

// The link to the stand-in service: it reports "connected" once the service accepted the device
// and its credential, then long-polls for the device's work (GET <api>/v1/devices/<id>/work,
// "Authorization: Device <credential>", naming this process as the device's one executor
// instance). Each piece of work is a scene change: unless its chat session is already allowed,
// it raises an approval and waits for the answer; an allowed change is reported started and
// finished; the outcome goes back to POST <api>/v1/devices/<id>/work/<request id>. A refused
// credential reports "disconnected" ("rejected") and links no further.
struct ServiceLink {
    std::string host;
    int port = 80;
    std::string work_path;  // <api path>/v1/devices/<id>/work
    std::string credential;
    std::string instance;              // names this process to the service, which serves one per device
    std::string workspace_id, folder;  // the project folder, told to the service with every poll
};

// The link that "--api-url" and "--device-id" with the device credential name, for the project
// folder of "--workspace-id" and "--workspace"; none unless the address is plain http:// (the
// stand-in service runs on loopback) and the ids are plain.
std::optional<ServiceLink> service_link(const std::string& api_url, const std::string& device_id,
                                        const std::string& credential, const std::string& workspace_id,
                                        const std::string& folder);

// Reports "connected" once the service is reached, or at once where none answers (or without a
// link), and serves the service's work from then on on a thread of its own.
void link_service(const std::optional<ServiceLink>& link, const json& connected);

// Appends one record to "transcript.jsonl" beside the program.
void append_transcript(const json& record);

// A process that sleeps `seconds` holding the output streams (standard output only when
// `holds_stdout`). `leave`: "" keeps it in the starter's process group, "setsid" gives it a
// session of its own, "double_fork" makes it the orphan of a parent that exits at once (in a
// session of its own), as a launcher that daemonises leaves it. Answers its pid.
struct Sleeper {
    int seconds = 0;
    std::string leave;
    bool ignore_term = false;
    bool holds_stdout = true;
};
pid_t start_sleeper(const Sleeper& how);

// The helper role (helper.cpp): a short question on the command line instead of the executor's
// control protocol.
// The argument after `flag` in `args`, or empty.
std::string argument_after(const std::vector<std::string>& args, const std::string& flag);

bool helper_question(const std::vector<std::string>& args);
// Answers it with files of `dir` as its script; the process's exit code.
int run_helper(const std::vector<std::string>& args, const std::filesystem::path& dir);
// The media role ("media prepare --workspace F --id I", media.cpp): the steps of the scenario's
// "media" list, or the real preparation when there is none. Answers the exit code.
int media_main(const std::vector<std::string>& args, const json& steps);

}  // namespace standin_executor
