# The program's identity comes from config/app.json alone: its "identifier" names the data and
# log directories, compiled in through a small generated header.
set(MARVENTO_APP_JSON ${CMAKE_SOURCE_DIR}/config/app.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MARVENTO_APP_JSON})
file(READ ${MARVENTO_APP_JSON} MARVENTO_APP_JSON_TEXT)
string(JSON MARVENTO_APP_IDENTIFIER ERROR_VARIABLE MARVENTO_APP_IDENTIFIER_ERROR
  GET "${MARVENTO_APP_JSON_TEXT}" identifier)
if(MARVENTO_APP_IDENTIFIER_ERROR)
  message(FATAL_ERROR "config/app.json has no usable \"identifier\": ${MARVENTO_APP_IDENTIFIER_ERROR}")
endif()
# It becomes a directory name: one path component of safe characters.
if(NOT MARVENTO_APP_IDENTIFIER MATCHES "^[A-Za-z0-9][A-Za-z0-9._-]*$")
  message(FATAL_ERROR "config/app.json's \"identifier\" is not a usable directory name: ${MARVENTO_APP_IDENTIFIER}")
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/app_identity.hpp CONTENT
"// Generated from config/app.json at configure time. Do not edit.
#pragma once

#include <string_view>

namespace marvento {

// config/app.json's \"identifier\".
inline constexpr std::string_view kAppIdentifier = \"@MARVENTO_APP_IDENTIFIER@\";

}  // namespace marvento
" @ONLY)
