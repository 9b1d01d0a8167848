# Debian packages made by CPack (`make package`): the desktop programs, the headless client and
# the simulator each in a package of its own, depending on what their programs link
# (dpkg-shlibdeps) and on the plug-ins that Qt loads at run time.
set(KESTRINE_PACKAGE_MAINTAINER "Kestrine developers <kestrine@example.org>"
    CACHE STRING "The Maintainer field of the Debian packages")

set(kestrine_packages kestrine kestrine-cli orvane-sim)
set(kestrine_package_summary_kestrine "query client for Orvane purchase orders")
set(kestrine_package_text_kestrine
    "The desktop program signs on to an Orvane server, fetches purchase orders\n"
    "into a sortable grid, exports them to CSV and prints them; kestrine-records\n"
    "browses and edits the server's vendor records.")
set(kestrine_package_summary_kestrine-cli "headless client for Orvane purchase orders")
set(kestrine_package_text_kestrine-cli
    "kestrine-cli signs on to an Orvane server, runs remote procedures and the\n"
    "order queries of the desktop program, and writes their results as CSV, for\n"
    "scripts and machines without a display.")
set(kestrine_package_summary_orvane-sim "simulated Orvane server for the Kestrine clients")
set(kestrine_package_text_orvane-sim
    "orvane-sim speaks the broker's wire protocol on TCP and answers from an\n"
    "SQLite data file, with demo data and injected faults, for demonstrations\n"
    "and tests of the Kestrine clients.")

# Every package carries the copyright file and a compressed changelog, as Debian asks.
string(TIMESTAMP KESTRINE_PACKAGE_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
find_program(KESTRINE_GZIP gzip REQUIRED)
foreach(package ${kestrine_packages})
    set(KESTRINE_PACKAGE ${package})
    set(changelog ${PROJECT_BINARY_DIR}/packaging/${package}/changelog)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/packaging/changelog.in ${changelog} @ONLY)
    add_custom_command(OUTPUT ${changelog}.gz
        COMMAND ${KESTRINE_GZIP} -9nf ${changelog} -k
        DEPENDS ${changelog}
        VERBATIM)
    add_custom_target(${package}_changelog ALL DEPENDS ${changelog}.gz)
    set(doc ${CMAKE_INSTALL_DATADIR}/doc/${package})
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/packaging/copyright ${changelog}.gz
            DESTINATION ${doc} COMPONENT ${package})

    string(TOUPPER ${package} upper)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
    string(REPLACE ";" "" text "${kestrine_package_text_${package}}")
    set(CPACK_COMPONENT_${upper}_DESCRIPTION "${kestrine_package_summary_${package}}\n${text}")
endforeach()
# Loaded by Qt, so not found by dpkg-shlibdeps: the help engine's SQLite driver.
set(CPACK_DEBIAN_KESTRINE_PACKAGE_DEPENDS "libqt6sql6-sqlite")
# The tunnel's outside clients.
set(CPACK_DEBIAN_KESTRINE_PACKAGE_SUGGESTS "openssh-client, putty-tools")
set(CPACK_DEBIAN_KESTRINE-CLI_PACKAGE_SUGGESTS "openssh-client, putty-tools")
set(CPACK_DEBIAN_KESTRINE_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_KESTRINE-CLI_PACKAGE_SECTION net)
set(CPACK_DEBIAN_ORVANE-SIM_PACKAGE_SECTION net)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrine)
set(CPACK_PACKAGE_VENDOR "the Kestrine developers")
set(CPACK_PACKAGE_CONTACT "${KESTRINE_PACKAGE_MAINTAINER}")
set(CPACK_COMPONENTS_ALL ${kestrine_packages})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/packaging/compress_man_pages.cmake)
include(CPack)
