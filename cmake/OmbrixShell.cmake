# OmbrixShell: the application object that puts the layers below together (window, menus,
# window sizing, the global hot key, termination signals); ombrix: the program, a thin main.cpp.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)

ombrix_add_qt_layer(OmbrixShell EXCLUDE main.cpp IconThemeFiles.cpp)
target_link_libraries(OmbrixShell
  PUBLIC OmbrixUI OmbrixState OmbrixServices OmbrixCore Qt6::Widgets
  PRIVATE OmbrixTheme)

add_executable(ombrix ${PROJECT_SOURCE_DIR}/Sources/OmbrixShell/main.cpp)
target_link_libraries(ombrix PRIVATE OmbrixShell OmbrixTheme)
# Every symbol bound at start and the relocated data read-only after: binding a call lazily saves
# the vector registers on the stack, plaintext they still hold among them. On the program only:
# the tests keep lazy binding, the harder case for the wipes of those registers.
target_link_options(ombrix PRIVATE LINKER:-z,now LINKER:-z,relro)

# The application's icon in the icon theme's sizes, drawn at build time by the code that draws
# it in the program (one drawing for both).
add_executable(ombrix-icon-files ${PROJECT_SOURCE_DIR}/Sources/OmbrixShell/IconThemeFiles.cpp)
target_link_libraries(ombrix-icon-files PRIVATE OmbrixTheme Qt6::Gui)
set(OMBRIX_ICON_DIR ${PROJECT_BINARY_DIR}/icons)
add_custom_command(OUTPUT ${OMBRIX_ICON_DIR}/hicolor/16x16/apps/ombrix.png
  COMMAND ombrix-icon-files ${OMBRIX_ICON_DIR}
  DEPENDS ombrix-icon-files
  COMMENT "Drawing the application's icon for the icon theme")
add_custom_target(ombrix-icons ALL DEPENDS ${OMBRIX_ICON_DIR}/hicolor/16x16/apps/ombrix.png)

# make install: the program, its menu entry and its icons, below CMAKE_INSTALL_PREFIX (and
# DESTDIR).
include(GNUInstallDirs)
install(TARGETS ombrix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/ombrix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${OMBRIX_ICON_DIR}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
