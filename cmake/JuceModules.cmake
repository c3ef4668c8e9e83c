# Compiles the JUCE modules that Cuemora uses once, into one static library that the
# application and its tests link: `cuemora_juce` with the GUI modules, and the name
# `cuemora_juce_core` for what needs only the core module (zip archives). Without the
# GUI (the sanitizer builds) `cuemora_juce_core` is a library of the core module alone.
# Consumers get the module headers as system headers and the configuration macros the
# library was built with.

find_package(JUCE CONFIG REQUIRED)
find_package(ZLIB REQUIRED)

set(CUEMORA_JUCE_DEFINITIONS
  JUCE_WEB_BROWSER=1
  JUCE_USE_CURL=0
  JUCE_USE_FLAC=0
  JUCE_USE_OGGVORBIS=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_STANDALONE_APPLICATION=1
  JUCE_INCLUDE_ZLIB_CODE=0
  JUCE_MODAL_LOOPS_PERMITTED=0
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_MODULE_AVAILABLE_juce_core=1
  JUCE_MODULE_AVAILABLE_juce_events=1
  JUCE_MODULE_AVAILABLE_juce_data_structures=1
  JUCE_MODULE_AVAILABLE_juce_graphics=1
  JUCE_MODULE_AVAILABLE_juce_gui_basics=1
  JUCE_MODULE_AVAILABLE_juce_gui_extra=1)

function(cuemora_juce_library target)
  add_library(${target} STATIC)
  target_link_libraries(${target} PRIVATE ${ARGN}
    PUBLIC ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})
  target_compile_definitions(${target} PUBLIC ${CUEMORA_JUCE_DEFINITIONS}
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)
  target_include_directories(${target} SYSTEM INTERFACE ${JUCE_MODULES_DIR})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

if(CUEMORA_WITH_GUI)
  cuemora_juce_library(cuemora_juce
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra)
  target_link_libraries(cuemora_juce PUBLIC
    juce::pkgconfig_JUCE_BROWSER_LINUX_DEPS
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
  add_library(cuemora_juce_core ALIAS cuemora_juce)
else()
  list(FILTER CUEMORA_JUCE_DEFINITIONS EXCLUDE REGEX "JUCE_MODULE_AVAILABLE_juce_(events|data_structures|graphics|gui_basics|gui_extra)|JUCE_WEB_BROWSER")
  cuemora_juce_library(cuemora_juce_core juce::juce_core)
endif()
