// Command bodies of the recovery area: argument handling around the recovery files.
#include "korimel/recovery/recovery.hpp"

#include <chrono>

#include "commands/areas.hpp"
#include "korimel/app_handle.hpp"
#include "runtime/log.hpp"

namespace korimel::commands::handlers {

namespace {
// Fetches the logger for kRecoveryLog on each call.
auto recovery_log() { return log::target(kRecoveryLog); }

// Every failure path funnels through here, so errors always take the RecoveryError's JSON form,
// matching ErrorForm::recovery in the rows.
Answer recovery_failure(const RecoveryError& error) { return Answer::error(to_json(error)); }

// Whole seconds since the Unix epoch, taken from the wall clock. It is passed as "now" to the age
// check in remove_old_recovery_files.
std::int64_t unix_seconds_now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

// The order is fixed: filename, then content, then folder, then write. A bad name is refused
// before the data is even read, and nothing reaches disk until all three have passed.
asio::awaitable<Answer> save_emergency_data(Context ctx, Args args) {
    std::string name = args.text("filename");
    recovery_log()->info("Saving emergency data to file: {}", name);
    // A set refusal means the name was rejected; it is wrapped as a validation error.
    if (auto refusal = validate_recovery_filename(name))
        co_return recovery_failure(RecoveryError::validation(*refusal));
    // recovery_content's error is already a RecoveryError and passes through unchanged. A plain
    // folder error is instead wrapped as io.
    auto content = recovery_content(args.get("data"));
    if (!content) co_return recovery_failure(content.error());
    auto folder = recovery_folder_path(*ctx.app);
    if (!folder) co_return recovery_failure(RecoveryError::io(folder.error()));
    auto saved = save_recovery_file(*folder, name, *content);
    if (!saved) co_return recovery_failure(saved.error());
    co_return Answer::ok(nullptr);
}

// Applies the same filename validation as saving before it looks anything up, so both commands
// accept and refuse exactly the same names.
asio::awaitable<Answer> load_emergency_data(Context ctx, Args args) {
    std::string name = args.text("filename");
    recovery_log()->info("Loading emergency data from file: {}", name);
    if (auto refusal = validate_recovery_filename(name))
        co_return recovery_failure(RecoveryError::validation(*refusal));
    auto folder = recovery_folder_path(*ctx.app);
    if (!folder) co_return recovery_failure(RecoveryError::io(folder.error()));
    auto loaded = load_recovery_file(*folder, name);
    if (!loaded) co_return recovery_failure(loaded.error());
    // The loaded value is moved into the answer as it is, so any JSON the file held comes back in
    // the shape it was saved in.
    co_return Answer::ok(std::move(*loaded));
}

asio::awaitable<Answer> cleanup_old_recovery_files(Context ctx, Args) {
    recovery_log()->info("Cleaning up old recovery files");
    auto folder = recovery_folder_path(*ctx.app);
    if (!folder) co_return recovery_failure(RecoveryError::io(folder.error()));
    // Answers the count of removed files, which the row types as u32.
    auto removed = remove_old_recovery_files(*folder, unix_seconds_now());
    if (!removed) co_return recovery_failure(removed.error());
    co_return Answer::ok(*removed);
}

}  // namespace korimel::commands::handlers

namespace korimel::commands {

// All three rows use ErrorForm::recovery, matching recovery_failure above.
std::vector<CommandSpec> recovery_commands() {
    using namespace handlers;
    return {
        {.name = "save_emergency_data",
         .params = {{"filename", t::text()}, {"data", t::any()}},
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::recovery,
         .doc = doc_lines({"Saves emergency data to a JSON file for later recovery.",
                           "Validates filename and enforces a 10MB size limit."}),
         .handler = &save_emergency_data},
        {.name = "load_emergency_data",
         .params = {{"filename", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::any(),
         .error = ErrorForm::recovery,
         .doc = doc_lines({"Loads emergency data from a previously saved JSON file.",
                           "Returns FileNotFound if the file doesn't exist."}),
         .handler = &load_emergency_data},
        {.name = "cleanup_old_recovery_files",
         .result = ResultForm::success_or_error,
         .success = t::u32(),
         .error = ErrorForm::recovery,
         .doc = doc_lines({"Removes recovery files older than 7 days.", "Returns the count of removed files."}),
         .handler = &cleanup_old_recovery_files},
    };
}

}  // namespace korimel::commands
