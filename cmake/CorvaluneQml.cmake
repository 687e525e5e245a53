# QML module rules. A folder that carries QML includes this file and calls
# corvalune_add_qml_module(); like the other helpers it globs, so adding a file needs no list edits.
include_guard(GLOBAL)

# corvalune_add_qml_module(<target> URI <uri> [DEPS <targets...>] [EXCLUDE <files...>])
# A static library of the folder's C++ (collected as for corvalune_add_library, minus EXCLUDE) that
# is also the QML module <uri>. Its QML files are the folder's qml/*.qml and qml/*.js, its
# resources qml/*.svg and qml/*.png; they are served from qrc:/qt/qml/<uri as path>/<file name>.
# A QML file that starts with `pragma Singleton` is registered as a singleton. Another module whose
# QML imports this one links `<target>plugin`; the executable links the plugins of every module.
function(corvalune_add_qml_module target)
  cmake_parse_arguments(ARG "" "URI" "DEPS;EXCLUDE" ${ARGN})
  if(NOT ARG_URI)
    message(FATAL_ERROR "corvalune_add_qml_module(${target}): URI is required")
  endif()

  _corvalune_collect_sources(sources "${CMAKE_CURRENT_SOURCE_DIR}")
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
  endforeach()

  file(GLOB qml_files CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/qml/*.qml" "${CMAKE_CURRENT_SOURCE_DIR}/qml/*.js")
  file(GLOB resource_files CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/qml/*.svg" "${CMAKE_CURRENT_SOURCE_DIR}/qml/*.png")
  list(SORT qml_files)
  list(SORT resource_files)
  foreach(file IN LISTS qml_files resource_files)
    # Files sit in qml/ beside the C++, but the module serves them from its root.
    get_filename_component(name "${file}" NAME)
    set_source_files_properties("${file}" PROPERTIES QT_RESOURCE_ALIAS "${name}")
  endforeach()
  foreach(file IN LISTS qml_files)
    file(STRINGS "${file}" singleton_pragma REGEX "^pragma[ \t]+Singleton")
    if(singleton_pragma)
      set_source_files_properties("${file}" PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
    endif()
  endforeach()

  # Every module's generated qmldir and type information go below one root, so the QML compiler
  # of a module finds the modules it imports at build time.
  set(output_root "${CMAKE_BINARY_DIR}/qml")
  string(REPLACE "." "/" module_path "${ARG_URI}")
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${CORVALUNE_SOURCE_ROOT}")
  target_link_libraries(${target} PUBLIC Qt6::Qml Qt6::Quick ${ARG_DEPS})
  qt_add_qml_module(${target}
    URI ${ARG_URI}
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY "${output_root}/${module_path}"
    IMPORT_PATH "${output_root}"
    QML_FILES ${qml_files}
    RESOURCES ${resource_files})
  corvalune_apply_options(${target})
endfunction()
