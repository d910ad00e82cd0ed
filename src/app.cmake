# The launcher executable: a thin main over the logic, the window shell and
# the build settings. Windows builds it as a GUI program without a console.
# moonvale-launcher-next is the same launcher from the same objects with the
# next build number, so that a self-update and a hand-over can be tried
# against a real newer launcher.
moonvale_launcher_build_source(${MOONVALE_NEXT_LAUNCHER_BUILD} next_build_source)
# Both replace the global operator new and delete with the wiping ones.
set(launcher_main ${CMAKE_CURRENT_SOURCE_DIR}/launcher/app/main.cpp
                  ${CMAKE_CURRENT_SOURCE_DIR}/launcher/app/wiping_heap_operators.cpp)
add_executable(moonvale-launcher ${launcher_main})
add_executable(moonvale-launcher-next ${launcher_main} ${next_build_source})
foreach(launcher moonvale-launcher moonvale-launcher-next)
  target_link_libraries(${launcher} PRIVATE moonvale_gl moonvale_logic moonvale_settings moonvale_flags)
  if(WIN32)
    set_target_properties(${launcher} PROPERTIES WIN32_EXECUTABLE ON)
    if(MSVC)
      target_link_options(${launcher} PRIVATE /ENTRY:mainCRTStartup)
    endif()
  endif()
endforeach()

# What a player sees of the .exe: the icon, the version information (with
# the launcher's own build number) and the application manifest (DPI
# awareness, supported versions of Windows).
if(WIN32)
  set(resource_dir ${CMAKE_CURRENT_SOURCE_DIR}/launcher/app/windows)
  set(icon_images ${CMAKE_SOURCE_DIR}/assets/icon-16.png ${CMAKE_SOURCE_DIR}/assets/icon-32.png
                  ${CMAKE_SOURCE_DIR}/assets/icon-48.png ${CMAKE_SOURCE_DIR}/assets/icon-256.png)
  foreach(pair moonvale-launcher:${LAUNCHER_BUILD} moonvale-launcher-next:${MOONVALE_NEXT_LAUNCHER_BUILD})
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 launcher)
    list(GET pair 1 build_number)
    set(resource_script ${CMAKE_CURRENT_BINARY_DIR}/generated/${launcher}.rc)
    add_custom_command(OUTPUT ${resource_script}
      COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${resource_dir}/moonvale-launcher.rc.in -DOUT=${resource_script}
              -DMANIFEST=${resource_dir}/moonvale-launcher.manifest -DLAUNCHER_BUILD=${build_number}
              "-DICONS=${icon_images}" -P ${CMAKE_SOURCE_DIR}/cmake/windows_resources.cmake
      DEPENDS ${resource_dir}/moonvale-launcher.rc.in ${CMAKE_SOURCE_DIR}/cmake/windows_resources.cmake
              ${icon_images}
      COMMENT "Writing the resource script of ${launcher}" VERBATIM)
    target_sources(${launcher} PRIVATE ${resource_script})
    set_source_files_properties(${resource_script} PROPERTIES OBJECT_DEPENDS
      "${resource_dir}/moonvale-launcher.manifest;${icon_images}")
  endforeach()
endif()
