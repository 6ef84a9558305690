# Debian packages of the release, made by CPack from the install rules (`cpack -G DEB` in the
# build tree; scripts/package-test.sh builds, unpacks and checks them):
#   dealdesk     the terminal: /usr/lib/dealdesk/{dealdesk,libgatelink.so,fixzel.ini}, the
#                command /usr/bin/dealdesk, the default settings /usr/share/dealdesk/dealdesk.ini
#                and the reference data of a first start /usr/share/dealdesk/SystemData/,
#                the desktop entry, the icon and the manual page
#   libgatelink  the gateway library and its header, for other programs that speak to the gateway
#   gatesim      the gateway simulator with its demo data and the layout profile
# These install rules are the packages' alone (EXCLUDE_FROM_ALL): the plain `cmake --install`
# (the demo's program folder under build/run) installs the program folder it has always had.
include(GNUInstallDirs)

set(CORVANE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
# The package release: raise it (-DCORVANE_PACKAGE_RELEASE=2) to ship a rebuild of the same
# project version as an upgrade; a new project version starts again at 1.
set(CORVANE_PACKAGE_RELEASE 1 CACHE STRING "Debian release of the packages (<version>-<release>)")
set(CORVANE_PACKAGE_VERSION ${PROJECT_VERSION}-${CORVANE_PACKAGE_RELEASE})
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(CORVANE_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(CORVANE_LIBDIR lib)
endif()

# Each package's copyright, changelog (compressed, reproducibly) and manual pages.
set(staging ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${staging})
foreach(pkg dealdesk libgatelink gatesim)
  set(PKG ${pkg})
  set(VERSION ${CORVANE_PACKAGE_VERSION})
  configure_file(${CORVANE_PACKAGING_DIR}/changelog.in ${staging}/${pkg}/changelog.Debian @ONLY)
  execute_process(COMMAND gzip -9nf ${staging}/${pkg}/changelog.Debian)
  install(FILES ${CORVANE_PACKAGING_DIR}/copyright ${staging}/${pkg}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${pkg} COMPONENT ${pkg} EXCLUDE_FROM_ALL)
endforeach()
foreach(page dealdesk gatesim)
  execute_process(COMMAND gzip -9nc ${CORVANE_PACKAGING_DIR}/${page}.1
                  OUTPUT_FILE ${staging}/${page}.1.gz)
  install(FILES ${staging}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${page}
          EXCLUDE_FROM_ALL)
endforeach()

# dealdesk: the program folder under lib/dealdesk, which the program recognises as installed
# (its settings and data then live in the user's data folder).
if(TARGET dealdesk)
  install(TARGETS dealdesk RUNTIME DESTINATION lib/dealdesk COMPONENT dealdesk EXCLUDE_FROM_ALL)
  install(TARGETS gatelink LIBRARY DESTINATION lib/dealdesk COMPONENT dealdesk EXCLUDE_FROM_ALL NAMELINK_SKIP)
  install(FILES ${PROJECT_SOURCE_DIR}/profiles/fixzel.ini DESTINATION lib/dealdesk
          COMPONENT dealdesk EXCLUDE_FROM_ALL)
  # The help desk's texts (連絡窗口及電話) are read from the program folder.
  install(FILES ${PROJECT_SOURCE_DIR}/terminal/data/Contact.txt DESTINATION lib/dealdesk
          COMPONENT dealdesk EXCLUDE_FROM_ALL)
  file(MAKE_DIRECTORY ${staging}/bin)
  file(CREATE_LINK ../lib/dealdesk/dealdesk ${staging}/bin/dealdesk SYMBOLIC)
  install(FILES ${staging}/bin/dealdesk DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dealdesk EXCLUDE_FROM_ALL)
  install(FILES ${CORVANE_PACKAGING_DIR}/dealdesk.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/dealdesk
          COMPONENT dealdesk EXCLUDE_FROM_ALL)
  # The reference data a first start needs (later logins download the day's files).
  install(FILES ${PROJECT_SOURCE_DIR}/gatesim/data/002 ${PROJECT_SOURCE_DIR}/gatesim/data/008
                ${PROJECT_SOURCE_DIR}/gatesim/data/017 ${PROJECT_SOURCE_DIR}/gatesim/data/DollarName
                ${PROJECT_SOURCE_DIR}/gatesim/data/error.tbl
          DESTINATION ${CMAKE_INSTALL_DATADIR}/dealdesk/SystemData COMPONENT dealdesk EXCLUDE_FROM_ALL)
  install(FILES ${CORVANE_PACKAGING_DIR}/dealdesk.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT dealdesk EXCLUDE_FROM_ALL)
  install(FILES ${CORVANE_PACKAGING_DIR}/dealdesk.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT dealdesk EXCLUDE_FROM_ALL)
endif()

# libgatelink: the library where the linker finds it, and its header.
install(TARGETS gatelink LIBRARY DESTINATION ${CORVANE_LIBDIR} COMPONENT libgatelink EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/gatelink/include/gatelink.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT libgatelink EXCLUDE_FROM_ALL)

# gatesim: the program and its demo data (gatesim/CMakeLists.txt) and the profile it reads.
install(FILES ${PROJECT_SOURCE_DIR}/profiles/fixzel.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/gatesim
        COMPONENT gatesim EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/gatesim/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/gatesim COMPONENT gatesim EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_CONTACT "Corvane <packages@corvane.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL dealdesk libgatelink gatesim)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CORVANE_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Corvane <packages@corvane.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/gatelink)
# `cpack` installs without building everything first (the package test builds what it needs).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_DEBIAN_DEALDESK_PACKAGE_NAME dealdesk)
set(CPACK_DEBIAN_DEALDESK_PACKAGE_SECTION non-free/misc)
set(CPACK_DEBIAN_DEALDESK_PACKAGE_RECOMMENDS fonts-noto-cjk)
set(CPACK_DEBIAN_DEALDESK_PACKAGE_SUGGESTS gatesim)
# The program's own copy of the library in its program folder needs no linker cache: the
# maintainer scripts do nothing, so that CPack writes no ldconfig calls.
set(CPACK_DEBIAN_DEALDESK_PACKAGE_CONTROL_EXTRA ${CORVANE_PACKAGING_DIR}/debian/postinst
    ${CORVANE_PACKAGING_DIR}/debian/postrm)
set(CPACK_DEBIAN_DEALDESK_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_DEALDESK_DESCRIPTION
  "emerging-board stock market terminal\n\
dealdesk is a broker's terminal to the exchange's gateway for the\n\
emerging-board stock market, in two editions: the declaration edition\n\
(allocation and order declarations, the back office) and the trading\n\
edition (quotations, orders, point-and-click dealing, the market display).\n\
Settings, logs and files are kept in the user's data folder.")

set(CPACK_DEBIAN_LIBGATELINK_PACKAGE_NAME libgatelink)
set(CPACK_DEBIAN_LIBGATELINK_PACKAGE_SECTION non-free/libs)
set(CPACK_DEBIAN_LIBGATELINK_PACKAGE_GENERATE_SHLIBS ON)
# The linker cache is refreshed by dpkg's ldconfig trigger rather than by ldconfig calls in the
# maintainer scripts CPack would otherwise write (these do nothing).
set(CPACK_DEBIAN_LIBGATELINK_PACKAGE_CONTROL_EXTRA ${CORVANE_PACKAGING_DIR}/debian/triggers
    ${CORVANE_PACKAGING_DIR}/debian/postinst ${CORVANE_PACKAGING_DIR}/debian/postrm)
set(CPACK_DEBIAN_LIBGATELINK_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_LIBGATELINK_DESCRIPTION
  "gateway client library for the emerging-board market\n\
libgatelink turns fixed-width business records into FIX 4.3 messages and back\n\
through a layout profile, and runs the message and file channels to the\n\
exchange's gateway. This package holds the shared library and its C header.")

set(CPACK_DEBIAN_GATESIM_PACKAGE_NAME gatesim)
set(CPACK_DEBIAN_GATESIM_PACKAGE_SECTION non-free/misc)
set(CPACK_COMPONENT_GATESIM_DESCRIPTION
  "gateway simulator for training on the emerging-board terminal\n\
gatesim plays the exchange's gateway on loopback with demo users, stocks and a\n\
moving market, so that dealers and back-office staff can train on the\n\
dealdesk terminal and programs can be tested end to end.")

include(CPack)
