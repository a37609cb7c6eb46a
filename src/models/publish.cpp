/*
 * Supplies the words used when a record leaves out its operation or layout.
 */
#include "models/publish.hpp"

namespace marvento {

std::string default_publish_operation() { return "publish"; }

std::string default_cover_layout() { return "single"; }

}  // namespace marvento
