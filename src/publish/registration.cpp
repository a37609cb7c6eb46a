/*
 * Registers the publish commands and their support commands in one table with one call.
 */
#include "publish/registration.hpp"

#include "publish/publish_commands.hpp"
#include "publish/publish_support_commands.hpp"

namespace marvento {

void register_publishing_commands(CommandTable& table) {
  register_publish_commands(table);
  register_publish_support_commands(table);
}

}  // namespace marvento
