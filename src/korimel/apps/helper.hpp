// The helper: the executor program started for one short question (a listing, a check of a
// folder, a test, its build), answering on its standard output. One process per question, in
// its own process group, and whatever it starts stays reachable, so that ending a helper ends
// everything it started.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korimel/executor/launch.hpp"
#include "runtime/error.hpp"

namespace asio::posix {
template <class>
class basic_stream_descriptor;
}

namespace korimel {

namespace platform {
class ChildProcess;
}
struct Korimel;
struct WorkspaceStore;

using HelperCommand = ModuleCommand;

inline constexpr std::size_t kHelperStdoutLimit = 4'194'304;
inline constexpr std::size_t kHelperStderrLimit = 65'536;

inline constexpr std::string_view kHelperCouldNotStart = "Korimel Helper could not start.";
inline constexpr std::string_view kHelperStoppedUnexpectedly = "Korimel Helper stopped unexpectedly.";
inline constexpr std::string_view kHelperTookTooLong = "Korimel Helper took too long to answer.";

struct HelperOutput {
    std::string stdout_text;       // the first 4 MiB, UTF-8 with every invalid sequence as U+FFFD
    std::string stderr_text;       // the first 64 KiB, decoded the same way
    std::optional<int> exit_code;  // none when a signal ended the helper
};

// The executor program of the resources with `arguments`, its base environment, then the
// "VFX_" entries of the snapshot's supported applications.
Result<HelperCommand> helper_command(const Korimel& ko, std::vector<std::string> arguments,
                                     const WorkspaceStore& snapshot);

// Standard output and error are pipes; standard input a pipe when `with_input`, else closed at
// once. The process is killed when let go while it runs.
Result<std::shared_ptr<platform::ChildProcess>> start_helper(const asio::any_io_executor& ex,
                                                             const HelperCommand& command, bool with_input);

// Runs one question to its end within `limit`: the exit and both streams' ends together, so a
// process that inherited the helper's output cannot hold the answer past the limit. When the
// limit passes, the helper and everything it started are killed.
asio::awaitable<Result<HelperOutput>> run_helper_request(std::chrono::milliseconds limit, HelperCommand command);

// Reads `pipe` to its end or `limit` bytes, whichever comes first, then closes it; never more
// than `limit` bytes are read. A read error ends the reading with what was read.
asio::awaitable<std::string> read_helper_stream(
    std::shared_ptr<asio::posix::basic_stream_descriptor<asio::any_io_executor>> pipe, std::size_t limit);

// The helper's exit within `limit`, reaped: its code, none when a signal ended it. Nothing when
// it still runs when the limit passes.
struct HelperExit {
    std::optional<int> code;
};
asio::awaitable<std::optional<HelperExit>> wait_helper_exit(std::shared_ptr<platform::ChildProcess> child,
                                                            std::chrono::milliseconds limit);

// Ends the helper and everything it started. With a grace: TERM to its process group first,
// for as long as the helper takes to exit within the grace. Then KILL to what is left of the
// tree, the descendants that left the group included, and waits until none of it is left.
asio::awaitable<void> end_process_tree(std::shared_ptr<platform::ChildProcess> child, std::chrono::milliseconds grace);

// An exit code as the log records write it: "Some(2)", or "None" when a signal ended the helper.
std::string exit_text(std::optional<int> code);

// The text of a stream as JSON lines are read from it: split at "\n" (a "\r" before it goes
// too), each line trimmed of blanks.
std::vector<std::string> answer_lines(std::string_view text);

}  // namespace korimel
