# `docs`: the API reference, HTML from the public headers by Doxygen
# (Doxyfile), in <build>/docs/html. A Doxygen warning fails it.
find_program(LAGM_DOXYGEN doxygen)
if(LAGM_DOXYGEN)
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${PROJECT_BINARY_DIR}/docs
    COMMAND ${CMAKE_COMMAND} -E env LAGM_DOCS_OUTPUT=${PROJECT_BINARY_DIR}/docs
            ${LAGM_DOXYGEN} Doxyfile
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "API reference: ${PROJECT_BINARY_DIR}/docs/html/index.html"
    VERBATIM)
endif()
