# The emoji tables of vantu_client_emoji, generated at build time from Unicode's emoji data files
# (Debian package unicode-data) by a small host tool; include after the emoji area is declared.
set(VANTU_UNICODE_EMOJI_DIR "/usr/share/unicode/emoji" CACHE PATH "Folder holding emoji-test.txt and emoji-data.txt")
set(_vantu_emoji_test "${VANTU_UNICODE_EMOJI_DIR}/emoji-test.txt")
set(_vantu_emoji_data "${VANTU_UNICODE_EMOJI_DIR}/emoji-data.txt")
if(NOT EXISTS "${_vantu_emoji_test}" OR NOT EXISTS "${_vantu_emoji_data}")
  message(FATAL_ERROR "emoji-test.txt and emoji-data.txt not found in ${VANTU_UNICODE_EMOJI_DIR} (install unicode-data)")
endif()

add_executable(vantu-emoji-tables "${VANTU_CMAKE_DIR}/../tools/emoji-tables/main.cpp")
set_target_properties(vantu-emoji-tables PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
vantu_warnings(vantu-emoji-tables)

set(_vantu_emoji_tables "${CMAKE_CURRENT_BINARY_DIR}/generated/emoji/EmojiTables.cpp")
add_custom_command(
  OUTPUT "${_vantu_emoji_tables}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/generated/emoji"
  COMMAND vantu-emoji-tables "${_vantu_emoji_test}" "${_vantu_emoji_data}" "${_vantu_emoji_tables}"
  DEPENDS vantu-emoji-tables "${_vantu_emoji_test}" "${_vantu_emoji_data}"
  COMMENT "Generating the emoji tables"
  VERBATIM)
set_source_files_properties("${_vantu_emoji_tables}" PROPERTIES SKIP_AUTOGEN ON)
target_sources(vantu_client_emoji PRIVATE "${_vantu_emoji_tables}")
