# cmake -DFOLDER=... -DLIBRARY_DIR=... -DFILES=a|b|c -P stage_tool_folder.cmake
# Fills FOLDER with FILES and the build's own shared libraries they need (those found in
# LIBRARY_DIR; the system's are left to the system). Whatever else was in FOLDER goes.
string(REPLACE "|" ";" FILES "${FILES}")
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
set(executables)
set(libraries)
foreach(file ${FILES})
  file(COPY ${file} DESTINATION ${FOLDER} FOLLOW_SYMLINK_CHAIN)
  if(file MATCHES "\\.exe$")
    list(APPEND executables ${file})
  else()
    list(APPEND libraries ${file})
  endif()
endforeach()
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES ${executables}
  LIBRARIES ${libraries}
  RESOLVED_DEPENDENCIES_VAR resolved
  UNRESOLVED_DEPENDENCIES_VAR unresolved
  DIRECTORIES ${LIBRARY_DIR}
  POST_INCLUDE_REGEXES "^${LIBRARY_DIR}/"
  POST_EXCLUDE_REGEXES ".*")
foreach(library ${resolved})
  file(COPY ${library} DESTINATION ${FOLDER} FOLLOW_SYMLINK_CHAIN)
endforeach()
