# Compiler settings shared by the project's own targets. Third-party code (JUCE) does
# not get these: its warnings are not ours to fix.

if(CUEMORA_SANITIZER STREQUAL "address")
  set(CUEMORA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
elseif(CUEMORA_SANITIZER STREQUAL "thread")
  set(CUEMORA_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT CUEMORA_SANITIZER STREQUAL "")
  message(FATAL_ERROR "CUEMORA_SANITIZER must be empty, 'address' or 'thread'")
endif()

# A sanitizer must instrument every object of the program, libraries included.
if(CUEMORA_SANITIZER_FLAGS)
  add_compile_options(${CUEMORA_SANITIZER_FLAGS})
  add_link_options(${CUEMORA_SANITIZER_FLAGS})
endif()

find_program(CUEMORA_CCACHE ccache)
if(CUEMORA_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${CUEMORA_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CUEMORA_CCACHE})
endif()

find_package(Threads REQUIRED)

# Applies the house warnings and the root include path to one of the project's targets.
function(cuemora_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# Builds one subsystem's GoogleTest executable and registers its tests with ctest,
# labelled with the subsystem's name.
function(cuemora_tests subsystem)
  set(target ${subsystem}_tests)
  add_executable(${target} ${ARGN})
  cuemora_target(${target})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${subsystem}
    DISCOVERY_TIMEOUT 60)
endfunction()
