# Shared build rules. No precompiled headers: measured on this tree they cost more (mostly system
# time loading the large header images) than they saved, and they defeat ccache.
# Every library and test folder has a small CMakeLists.txt that calls one of
# the functions below; sources are picked up by glob so that adding a file needs no list edits.

set(CORVALUNE_SOURCE_ROOT "${PROJECT_SOURCE_DIR}/src")

function(corvalune_apply_options target)
  target_compile_definitions(${target} PRIVATE
    QT_NO_KEYWORDS
    QT_NO_CAST_FROM_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_CAST_TO_ASCII)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  if(CORVALUNE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(CORVALUNE_FUZZ)
    # Coverage feedback for libFuzzer in every library the targets link, with the sanitizers on.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
  if(CORVALUNE_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

# Collects the sources below `dir`, leaving out sub-folders that build a library of their own.
function(_corvalune_collect_sources out dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    "${dir}/*.cpp" "${dir}/*.h" "${dir}/*.hpp")
  file(GLOB_RECURSE sublists CONFIGURE_DEPENDS "${dir}/*/CMakeLists.txt")
  foreach(sublist IN LISTS sublists)
    get_filename_component(subdir "${sublist}" DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${subdir}/")
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# corvalune_add_library(<name> [DEPS <targets...>])
# A static library of the sources in the calling folder; its public include root is src/.
function(corvalune_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  _corvalune_collect_sources(sources "${CMAKE_CURRENT_SOURCE_DIR}")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${CORVALUNE_SOURCE_ROOT}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  corvalune_apply_options(${name})
endfunction()

# corvalune_add_test(<name> [DEPS <targets...>])
# One GoogleTest binary of the sources in the calling folder (and its sub-folders without their own
# CMakeLists.txt), with the shared main that creates an offscreen Qt application.
function(corvalune_add_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  _corvalune_collect_sources(sources "${CMAKE_CURRENT_SOURCE_DIR}")
  set(target "${name}_tests")
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE corvalune_test_main ${ARG_DEPS})
  corvalune_apply_options(${target})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;LC_ALL=C.UTF-8"
               TIMEOUT 120)
endfunction()
