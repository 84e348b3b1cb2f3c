# SPDX-License-Identifier: Apache-2.0
# Android.bp builds the same driver in an Android tree. These checks run at
# configure time, so that the two build files cannot drift apart unnoticed.

# The quoted strings of a list property of Android.bp ("name: [ ... ]"),
# comments left out. The file is read as one string: CMake's lists would
# join lines between unbalanced square brackets.
function(_tavik_bp_list property out)
  file(READ ${PROJECT_SOURCE_DIR}/Android.bp _bp)
  string(REGEX MATCH "\n[ \t]*${property}:[ \t]*\\[[^]]*\\]" _block "${_bp}")
  string(REGEX REPLACE "//[^\n]*" "" _block "${_block}")
  string(REGEX MATCHALL "\"[^\"]*\"" _quoted "${_block}")
  list(TRANSFORM _quoted REPLACE "^\"(.*)\"$" "\\1")
  set(${out} ${_quoted} PARENT_SCOPE)
endfunction()

# The string value of a property of Android.bp ("name: "value"").
function(_tavik_bp_string property out)
  file(STRINGS ${PROJECT_SOURCE_DIR}/Android.bp _line REGEX "^[ \t]*${property}:[ \t]*\"")
  string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" _value "${_line}")
  set(${out} "${_value}" PARENT_SCOPE)
endfunction()

# Android.bp's srcs are the sources given (relative to src/).
function(tavik_check_android_bp_sources)
  _tavik_bp_list(srcs _bp_sources)
  list(TRANSFORM _bp_sources REPLACE "^src/" "")
  set(_cmake_sources ${ARGN})
  list(SORT _bp_sources)
  list(SORT _cmake_sources)
  if(NOT _bp_sources STREQUAL _cmake_sources)
    message(FATAL_ERROR "Android.bp and src/CMakeLists.txt build different sources:\n  ${_bp_sources}\n  ${_cmake_sources}")
  endif()
endfunction()

# Flags that differ on purpose. Everything else CMake gives the driver target
# (its compile options, visibility, language standard and link options) must
# be in Android.bp (cflags, cppflags, cpp_std, version_script), and the other
# way round.
set(TAVIK_CMAKE_ONLY_DRIVER_FLAGS
  # The development builds drop the unwind tables; the device keeps them, its
  # crash reports need them.
  -fno-unwind-tables -fno-asynchronous-unwind-tables
  # The per-function frame sizes the stack-usage test reads.
  -fstack-usage
  # Soong links every shared library with --no-undefined by itself.
  -Wl,--no-undefined
  # Keeps the host toolchain's own libraries (libstdc++, libm) out of NEEDED;
  # the Android build links exactly its shared_libs and stl.
  -Wl,--as-needed)
set(TAVIK_ANDROID_ONLY_DRIVER_FLAGS)

# Flags the presets add to every target: optimisation, debug information and
# the sanitizers. They are no property of the driver.
set(_tavik_preset_flag_regex "^(-O.*|-g.*|-fsanitize.*|-fno-sanitize.*|-fno-omit-frame-pointer)$")

function(tavik_check_android_bp_flags target)
  get_target_property(_compile ${target} COMPILE_OPTIONS)
  get_target_property(_link ${target} LINK_OPTIONS)
  get_target_property(_visibility ${target} CXX_VISIBILITY_PRESET)
  get_target_property(_inlines_hidden ${target} VISIBILITY_INLINES_HIDDEN)
  get_target_property(_std ${target} CXX_STANDARD)
  get_target_property(_extensions ${target} CXX_EXTENSIONS)
  set(_cmake_flags ${_compile} ${_link})
  if(_visibility)
    list(APPEND _cmake_flags -fvisibility=${_visibility})
  endif()
  if(_inlines_hidden)
    list(APPEND _cmake_flags -fvisibility-inlines-hidden)
  endif()
  if(_extensions)
    list(APPEND _cmake_flags -std=gnu++${_std})
  else()
    list(APPEND _cmake_flags -std=c++${_std})
  endif()
  list(FILTER _cmake_flags EXCLUDE REGEX "${_tavik_preset_flag_regex}")
  list(TRANSFORM _cmake_flags REPLACE "^-Wl,--version-script=${PROJECT_SOURCE_DIR}/" "-Wl,--version-script=")

  _tavik_bp_list(cflags _bp_cflags)
  _tavik_bp_list(cppflags _bp_cppflags)
  _tavik_bp_list(ldflags _bp_ldflags)
  _tavik_bp_string(cpp_std _bp_std)
  _tavik_bp_string(version_script _bp_version_script)
  set(_bp_flags ${_bp_cflags} ${_bp_cppflags} ${_bp_ldflags} -std=${_bp_std} -Wl,--version-script=${_bp_version_script})

  list(REMOVE_ITEM _cmake_flags ${TAVIK_CMAKE_ONLY_DRIVER_FLAGS} "")
  list(REMOVE_ITEM _bp_flags ${TAVIK_ANDROID_ONLY_DRIVER_FLAGS} "")
  list(REMOVE_DUPLICATES _cmake_flags)
  list(REMOVE_DUPLICATES _bp_flags)
  set(_only_cmake ${_cmake_flags})
  list(REMOVE_ITEM _only_cmake ${_bp_flags} "")
  set(_only_bp ${_bp_flags})
  list(REMOVE_ITEM _only_bp ${_cmake_flags} "")
  if(_only_cmake OR _only_bp)
    message(FATAL_ERROR "Android.bp and CMake give ${target} different flags beyond the intended differences "
      "(cmake/AndroidBpCheck.cmake):\n  only in CMake: ${_only_cmake}\n  only in Android.bp: ${_only_bp}")
  endif()
endfunction()
