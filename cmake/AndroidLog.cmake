# SPDX-License-Identifier: Apache-2.0
# Android's liblog as Debian packages it (android-liblog-dev, and
# android-liblog:armhf for the ARM build), imported as android::log.
set(_liblog_dir /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android)
find_library(ANDROID_LIBLOG NAMES log PATHS ${_liblog_dir} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(ANDROID_LOG_INCLUDE_DIR android/log.h PATHS /usr/include/android NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(android::log SHARED IMPORTED)
set_target_properties(android::log PROPERTIES
  IMPORTED_LOCATION ${ANDROID_LIBLOG}
  IMPORTED_NO_SONAME FALSE
  INTERFACE_INCLUDE_DIRECTORIES ${ANDROID_LOG_INCLUDE_DIR})
# Programs that load the driver find liblog here at run time.
set(TAVIK_LIBLOG_DIR ${_liblog_dir})
