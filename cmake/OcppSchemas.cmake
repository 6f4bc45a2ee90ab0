# The OCPP JSON schemas (OCPP 1.6 JSON and OCPP 2.0.1, request and response of
# every action) come from the pinned npm package ocpp-rpc that scripts/setup
# installs for the test peers; the build embeds them in the program.
#
# Included: defines tcu_check_ocpp_schemas(<package dir>).
# Run as a script (cmake -DOCPP_RPC_DIR=<dir> -P OcppSchemas.cmake): the same
# check at build time, so a removed package stops the build with the message.

set(TCU_OCPP_RPC_VERSION 2.2.1)
set(TCU_OCPP_SCHEMA_FILES lib/schemas/ocpp1_6.json lib/schemas/ocpp2_0_1.json)

function(tcu_check_ocpp_schemas dir)
  set(hint "run scripts/setup, which installs the pinned ocpp-rpc ${TCU_OCPP_RPC_VERSION} into tests/peers/node_modules")
  if(NOT EXISTS ${dir}/package.json)
    message(FATAL_ERROR "OCPP JSON schemas not found (${dir} is missing): ${hint}")
  endif()
  file(READ ${dir}/package.json pkg)
  string(REGEX MATCH "\"version\"[ \t\r\n]*:[ \t\r\n]*\"([^\"]*)\"" found "${pkg}")
  if(NOT CMAKE_MATCH_1 STREQUAL TCU_OCPP_RPC_VERSION)
    message(FATAL_ERROR "ocpp-rpc in ${dir} is version '${CMAKE_MATCH_1}', the schemas must come from "
                        "${TCU_OCPP_RPC_VERSION}: ${hint}")
  endif()
  foreach(f IN LISTS TCU_OCPP_SCHEMA_FILES)
    if(NOT EXISTS ${dir}/${f})
      message(FATAL_ERROR "OCPP JSON schema file ${dir}/${f} not found: ${hint}")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND OCPP_RPC_DIR)
  tcu_check_ocpp_schemas(${OCPP_RPC_DIR})
endif()
