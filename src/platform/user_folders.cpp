/*
 * Fills UserFolders from GLib's documents folder and home folder, leaving either unset when GLib
 * gives null or an empty string.
 */
#include "platform/user_folders.hpp"

#include <glib.h>

namespace korimel::platform {

UserFolders user_folders() {
    UserFolders folders;
    if (const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); documents && *documents)
        folders.documents = documents;
    if (const gchar* home = g_get_home_dir(); home && *home) folders.home = home;
    return folders;
}

}  // namespace korimel::platform
