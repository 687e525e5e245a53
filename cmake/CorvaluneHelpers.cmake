# Shared build rules. No precompiled headers: measured on this tree they cost more (mostly system
# time loading the large header images) than they saved, and they defeat ccache.
# Every library and test folder has a small CMakeLists.txt that calls one of
# the functions below; sources are picked up by glob so that adding a file needs no list edits.

set(CORVALUNE_SOURCE_ROOT "${PROJECT_SOURCE_DIR}/src")

# Unity builds (every build of ours: scripts/build turns them off only for CORVALUNE_UNITY_BUILD=0):
# each target compiles its sources in batches of CORVALUNE_UNITY_BATCH_SIZE files per translation
# unit, so the heavy Qt and GoogleTest headers are parsed once per batch instead of once per file
# (about half the building time). A batch hides a missing include (an earlier file of the batch
# brought the header in); the README's build and CI's use the same batches, so it is hidden alike in
# both, and scripts/check-includes finds such a file. A file that cannot
# share a batch (it defines the same internal name as a neighbour) is listed below, relative to the
# project root, and compiled on its own; a target named in CORVALUNE_UNITY_OFF_TARGETS compiles file
# by file (scripts/build names those whose batches fail).
option(CORVALUNE_UNITY_BUILD "Compile each target's sources in batches (unity build)" ON)
set(CORVALUNE_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity batch")
set(CORVALUNE_UNITY_OFF_TARGETS "" CACHE STRING "Targets compiled file by file in a unity build")
set(CORVALUNE_UNITY_SKIP
  src/sources/SetBuilderReadinessStatus.cpp
  src/sources/SetBuilderSongSourceType.cpp
  src/sources/SetBuilderSourceAccessStatus.cpp
  src/protocol/playback/PlaybackSessionStatus.cpp
  src/generation/GenerationViewModelManual.cpp
  src/model/SetBuilderOutputSettings.cpp
  src/model/SetBuilderSetEdits.cpp
  src/model/SetBuilderSourceSummaries.cpp
  src/model/SongStemDecision.cpp
  src/platform/linux/URLSchemeRegistrar.cpp
  src/platform/linux/Updater.cpp
  src/services/CorvaluneFolderRegistry.cpp
  src/services/FileAccessManager.cpp
  src/services/OutputPathManager.cpp
  src/services/SongSourceAccessBookmarkManager.cpp
  src/services/StemOverrideAccessManager.cpp
  src/state/AccountSession.cpp
  src/analytics/AnalyticsProperty.cpp
  src/analytics/OutputLocationType.cpp
  src/templates/TemplateBookmarkManager.cpp
  src/ui/generate/GenerateViewPlanSongs.cpp
  src/ui/plans/ServiceView.cpp
  tests/app/ContentViewTest.cpp
  tests/app/TourControllerTest.cpp
  tests/engine/client/JobEventStreamTest.cpp
  tests/protocol/EngineManualGenerationRequestTest.cpp
  tests/state/JobTrackingTest.cpp
  tests/support/text/NumberFormatTest.cpp
  tests/protocol/templates/CTJSONValueTest.cpp
  tests/ui/onboarding/OnboardingScreensTest.cpp
  tests/ui/generate/ProgressEndToEndTest.cpp
  tests/ui/playback/PlaybackTransportViewModelTest.cpp
  tools/engine-standin/api/StandinJobs.cpp
  src/ui/generate/ProgressView.cpp
  src/ui/settings/SettingsView.cpp
  tests/helper/generation/StemCollectorTest.cpp
  tests/helper/liveset/LiveSetShapeTest.cpp
  tests/media/MediaVocabularyTest.cpp
  tests/state/FriendlyMessageTest.cpp
  tests/state/PlanningCenterFailureTest.cpp
)

function(_corvalune_apply_unity target)
  if(NOT CORVALUNE_UNITY_BUILD OR target IN_LIST CORVALUNE_UNITY_OFF_TARGETS)
    return()
  endif()
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ON
    UNITY_BUILD_BATCH_SIZE ${CORVALUNE_UNITY_BATCH_SIZE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC takes every batched file for a header and warns wherever a type from a file's anonymous
    # namespace (a test fixture, a lambda) reaches a class or template; compiled alone, no warning.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(skipped IN LISTS CORVALUNE_UNITY_SKIP)
    set(skipped "${PROJECT_SOURCE_DIR}/${skipped}")
    if(skipped IN_LIST sources)
      set_source_files_properties("${skipped}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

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
    # The function-type check is left out: clang 14 cannot emit it beside the coverage counters in
    # coroutine code ("Cannot represent a difference across sections").
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
  if(CORVALUNE_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
  _corvalune_apply_unity(${target})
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

# corvalune_add_test(<name> [WIDGETS] [DEPS <targets...>])
# One GoogleTest binary of the sources in the calling folder (and its sub-folders without their own
# CMakeLists.txt), with the shared main that creates an offscreen Qt application: a QGuiApplication,
# or with WIDGETS a QApplication.
function(corvalune_add_test name)
  cmake_parse_arguments(ARG "WIDGETS" "" "DEPS" ${ARGN})
  _corvalune_collect_sources(sources "${CMAKE_CURRENT_SOURCE_DIR}")
  set(target "${name}_tests")
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  if(ARG_WIDGETS)
    target_link_libraries(${target} PRIVATE corvalune_test_main_widgets ${ARG_DEPS})
  else()
    target_link_libraries(${target} PRIVATE corvalune_test_main ${ARG_DEPS})
  endif()
  corvalune_apply_options(${target})
  # scripts/run-test-programs runs each program once as a whole as well (docs/testing.md).
  set_property(GLOBAL APPEND PROPERTY CORVALUNE_TEST_PROGRAMS "$<TARGET_FILE:${target}>")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;LC_ALL=C.UTF-8"
               TIMEOUT 120)
endfunction()
