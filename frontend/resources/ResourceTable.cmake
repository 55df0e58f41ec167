# tarnwick_resource_table(<target> <type>:<id>:<file> ...)
# An object library that carries the given files inside the program (assembler .incbin, so
# a large engine costs no compile time) and defines tarnwickResourceTable() over them.
# Link exactly one such table into a program. A file that a custom command makes must be
# made in the same directory; the table is rebuilt whenever one of its files changes.
function(tarnwick_resource_table target)
  set(_asm "")
  set(_decls "")
  set(_rows "")
  set(_files "")
  set(_n 0)
  foreach(_entry IN LISTS ARGN)
    string(REPLACE ":" ";" _parts "${_entry}")
    list(GET _parts 0 _type)
    list(GET _parts 1 _id)
    list(SUBLIST _parts 2 -1 _path_parts)
    string(JOIN ":" _file ${_path_parts})
    set(_sym "tarnwick_resource_${_n}")
    string(APPEND _asm
      "    .global ${_sym}_begin\\n    .hidden ${_sym}_begin\\n    .global ${_sym}_end\\n    .hidden ${_sym}_end\\n"
      "    .balign 16\\n${_sym}_begin:\\n    .incbin \\\"${_file}\\\"\\n${_sym}_end:\\n    .byte 0\\n")
    string(APPEND _decls "extern \"C\" const unsigned char ${_sym}_begin[];\nextern \"C\" const unsigned char ${_sym}_end[];\n")
    string(APPEND _rows "    {\"${_type}\", ${_id}, ${_sym}_begin, ${_sym}_end},\n")
    list(APPEND _files "${_file}")
    math(EXPR _n "${_n} + 1")
  endforeach()
  set(_cpp "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  file(CONFIGURE OUTPUT "${_cpp}" @ONLY CONTENT
"// Made by tarnwick_resource_table: the files this program carries.
#include \"frontend/platform/resource_table.h\"

asm(\".section .rodata.tarnwick_resources,\\\"a\\\"\\n\"
\"@_asm@\"
    \".previous\\n\");

@_decls@
namespace {
const ResourceEntry kResources[] = {
@_rows@    {nullptr, 0, nullptr, nullptr},
};
}  // namespace

std::span<const ResourceEntry> tarnwickResourceTable() {
    return {kResources, sizeof kResources / sizeof kResources[0] - 1};
}
")
  add_library(${target} OBJECT "${_cpp}" ${_files})
  set_source_files_properties(${_files} PROPERTIES HEADER_FILE_ONLY ON)
  set_source_files_properties("${_cpp}" PROPERTIES OBJECT_DEPENDS "${_files}")
  target_link_libraries(${target} PUBLIC tarnwick_frontend_platform)
endfunction()
