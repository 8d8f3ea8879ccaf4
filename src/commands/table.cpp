// The one command table: the dispatcher, the typed description and the pages' bindings all
// come from it. The areas follow one another in the order the pages' bindings follow; within
// an area its rows keep the order its file declares. An entry whose body reaches the
// application state says so in needs_state; the dispatcher answers its absence, so the body
// never does.
#include "commands/areas.hpp"

namespace korimel::commands {

const std::vector<CommandSpec>& command_table() {
    static const std::vector<CommandSpec> table = [] {
        std::vector<CommandSpec> all;
        for (auto area : {
                 shell_commands(),
                 preferences_commands(),
                 notifications_commands(),
                 recovery_commands(),
                 quick_pane_commands(),
                 auth_commands(),
                 api_commands(),
                 workspaces_commands(),
                 executor_commands(),
                 artifacts_commands(),
                 attachments_commands(),
                 apps_commands(),
                 updates_commands(),
             })
            for (auto& row : area) all.push_back(std::move(row));
        return all;
    }();
    return table;
}

}  // namespace korimel::commands
