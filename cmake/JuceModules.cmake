# Compiles the JUCE modules that Cuemora uses once, into the static library
# `cuemora_juce`, which the application and its tests link. Consumers get the module
# headers as system headers and the same configuration macros the library was built with.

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

add_library(cuemora_juce STATIC)
target_link_libraries(cuemora_juce
  PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
  PUBLIC
    juce::pkgconfig_JUCE_BROWSER_LINUX_DEPS
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    ZLIB::ZLIB
    Threads::Threads
    ${CMAKE_DL_LIBS})
target_compile_definitions(cuemora_juce PUBLIC ${CUEMORA_JUCE_DEFINITIONS}
  $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)
target_include_directories(cuemora_juce SYSTEM INTERFACE ${JUCE_MODULES_DIR})
set_target_properties(cuemora_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
