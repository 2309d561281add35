# Installation and the Debian packages (`make package`, or `cpack` in the build directory):
#   velmora-crm-desktop  the app, its desktop entry, icons and AppStream metainfo
#   velmora-server       the server, its systemd unit, service user and configuration file
set(VELMORA_HOMEPAGE "https://velmora.ru" CACHE STRING "Project home page (packages, AppStream)")
set(VELMORA_SCREENSHOT_URL "https://velmora.ru/crm-desktop/screenshots" CACHE STRING
    "Where the AppStream screenshots are published (make package puts them in packages/screenshots)")
set(VELMORA_PROJECT_LICENSE "LicenseRef-proprietary" CACHE STRING "SPDX expression of the project's licence")
set(VELMORA_PACKAGE_MAINTAINER "Velmora CRM <packages@velmora.ru>" CACHE STRING "Maintainer field of the packages")
# The release date follows SOURCE_DATE_EPOCH when it is set, so rebuilt packages stay identical.
string(TIMESTAMP VELMORA_RELEASE_DATE "%Y-%m-%d" UTC)

set(PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
configure_file(${PACKAGING_DIR}/app.desktop.in ${PACKAGING_OUT}/${VELMORA_IDENTIFIER}.desktop @ONLY)
configure_file(${PACKAGING_DIR}/app.metainfo.xml.in ${PACKAGING_OUT}/${VELMORA_IDENTIFIER}.metainfo.xml @ONLY)

# ---- the app ---------------------------------------------------------------------------------
install(TARGETS velmora-crm RUNTIME DESTINATION bin COMPONENT app)
install(FILES ${PACKAGING_OUT}/${VELMORA_IDENTIFIER}.desktop DESTINATION share/applications COMPONENT app)
install(FILES ${PACKAGING_OUT}/${VELMORA_IDENTIFIER}.metainfo.xml DESTINATION share/metainfo COMPONENT app)
foreach(icon "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;128x128@2" "128x128@2x.png;256x256")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${file} DESTINATION share/icons/hicolor/${size}/apps
          RENAME ${VELMORA_IDENTIFIER}.png COMPONENT app)
endforeach()

# ---- the server ------------------------------------------------------------------------------
install(TARGETS velmora-server RUNTIME DESTINATION bin COMPONENT server)
install(FILES ${PACKAGING_DIR}/server/velmora-server.service DESTINATION /lib/systemd/system COMPONENT server)
install(FILES ${PACKAGING_DIR}/server/velmora-server.conf DESTINATION /etc/velmora-server COMPONENT server)
install(FILES ${PACKAGING_DIR}/server/velmora-server.sysusers DESTINATION lib/sysusers.d
        RENAME velmora-server.conf COMPONENT server)
install(FILES ${CMAKE_SOURCE_DIR}/server/README.md DESTINATION share/doc/velmora-server COMPONENT server)

# ---- CPack -----------------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VELMORA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL app server)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELMORA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELMORA_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps names the Debian libraries the binaries link; the lines below add what a
# binary loads at run time without linking it (the TLS backend of GIO).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(NOT CPACK_DEBIAN_COMPRESSION_TYPE)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
endif()

set(CPACK_DEBIAN_APP_PACKAGE_NAME ${VELMORA_PACKAGE_NAME})
set(CPACK_DEBIAN_APP_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS "glib-networking")
# The interface writes a few marks as emoji ("📅", "⏳", "👤 Мои", "🎉"); without a colour emoji
# font they show as empty boxes.
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
set(CPACK_DEBIAN_APP_DESCRIPTION "${VELMORA_DESCRIPTION}
Velmora CRM for small businesses that sell (deals, leads, clients) and deliver
(projects, tasks, time). Each workspace has a complete local copy of its data,
so the app works the same with or without network; changes sync through
velmora-server. The interface is in Russian.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME velmora-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser, glib-networking")
set(CPACK_DEBIAN_SERVER_DESCRIPTION "Velmora CRM server for self-hosted teams
The account API, notifications, the write API with automation rules and a
sync service speaking the PowerSync protocol, in one process with one SQLite
file. Runs as a systemd service under its own user; serves HTTPS with a
certificate and key, or plain HTTP behind a reverse proxy.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${PACKAGING_DIR}/server/postinst ${PACKAGING_DIR}/server/prerm ${PACKAGING_DIR}/server/postrm
    ${PACKAGING_DIR}/server/conffiles)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
