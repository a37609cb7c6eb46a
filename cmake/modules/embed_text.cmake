include_guard(GLOBAL)

# marvento_embed_texts(<header> <namespace> <file>...)
# Writes a header that holds each file's text as `inline constexpr std::string_view
# k_<name>_js`, <name> being the file's base name made a C identifier ("zhihu-login.js" gives
# k_zhihu_login_js). The header is rewritten only when a text changes, so an unrelated
# reconfigure rebuilds nothing; editing a file reruns the configure step.
function(marvento_embed_texts header namespace)
  set(body "")
  foreach(path ${ARGN})
    get_filename_component(name ${path} NAME_WE)
    string(MAKE_C_IDENTIFIER ${name} ident)
    file(READ ${path} text)
    string(FIND "${text}" ")MARVENTO_JS\"" clash)
    if(NOT clash EQUAL -1)
      message(FATAL_ERROR "${path} contains the raw-string delimiter )MARVENTO_JS\"")
    endif()
    string(APPEND body
      "inline constexpr std::string_view k_${ident}_js = R\"MARVENTO_JS(${text})MARVENTO_JS\";\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  endforeach()
  file(WRITE ${header}.tmp "#pragma once\n#include <string_view>\nnamespace ${namespace} {\n${body}}\n")
  configure_file(${header}.tmp ${header} COPYONLY)
endfunction()
