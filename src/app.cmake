# The launcher executable: a thin main over the logic, the window shell and
# the build settings. Windows builds it as a GUI program without a console.
add_executable(moonvale-launcher ${CMAKE_CURRENT_SOURCE_DIR}/launcher/app/main.cpp)
target_link_libraries(moonvale-launcher PRIVATE moonvale_gl moonvale_logic moonvale_settings moonvale_flags)
if(WIN32)
  set_target_properties(moonvale-launcher PROPERTIES WIN32_EXECUTABLE ON)
  if(MSVC)
    target_link_options(moonvale-launcher PRIVATE /ENTRY:mainCRTStartup)
  endif()
endif()
