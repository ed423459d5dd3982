# Each folder of src/ is a room with a target of its own. A target sees the
# headers of its own room and of the rooms it links, and no others: its
# include folder holds only a link named after the room (rooms/engine/engine
# -> src/engine), so that an include across the layering does not compile.
function(nervakol_room_folder room out)
  set(folder ${CMAKE_BINARY_DIR}/rooms/${room})
  if(NOT EXISTS ${folder}/${room})
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${room} ${folder}/${room} SYMBOLIC COPY_ON_ERROR)
  endif()
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

# Gives `target` the headers of `room`: PUBLIC for those who link it too,
# PRIVATE for its own sources alone.
function(nervakol_room_include target scope room)
  nervakol_room_folder(${room} folder)
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${folder}>)
endfunction()
