# Stores the highlighting grammars and themes in the program: a host tool
# packs the pinned grammars (fetched by scripts/fetch_grammars.sh) and our
# themes into one zlib-compressed pack, and a generated source embeds it.
set(HL_DIR ${CMAKE_CURRENT_LIST_DIR})
set(HL_GRAMMARS ${PROJECT_SOURCE_DIR}/.cache/grammars/node_modules/tm-grammars)
if(NOT EXISTS ${HL_GRAMMARS}/grammars)
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch_grammars.sh RESULT_VARIABLE hl_fetch)
  if(NOT hl_fetch EQUAL 0 OR NOT EXISTS ${HL_GRAMMARS}/grammars)
    message(FATAL_ERROR "The highlighting grammars are missing and could not be fetched: run scripts/fetch_grammars.sh.")
  endif()
endif()

add_executable(nolva_pack_assets ${HL_DIR}/tools/pack_assets.cpp)
target_link_libraries(nolva_pack_assets PRIVATE ZLIB::ZLIB nlohmann_json::nlohmann_json)
# A build tool: no sanitizers or fuzzing instrumentation, just fast.
set_property(TARGET nolva_pack_assets PROPERTY COMPILE_OPTIONS -O1)
set_property(TARGET nolva_pack_assets PROPERTY LINK_OPTIONS "")

file(GLOB HL_THEMES CONFIGURE_DEPENDS ${HL_DIR}/assets/themes/*.json)
set(HL_PACK ${CMAKE_CURRENT_BINARY_DIR}/highlight_pack.bin)
add_custom_command(OUTPUT ${HL_PACK}
  COMMAND nolva_pack_assets ${HL_GRAMMARS}/grammars ${HL_DIR}/assets/syntaxes.tsv
          ${HL_DIR}/assets/injections.tsv ${HL_DIR}/assets/themes ${HL_PACK}
  DEPENDS nolva_pack_assets ${HL_DIR}/assets/syntaxes.tsv ${HL_DIR}/assets/injections.tsv ${HL_THEMES}
          ${HL_GRAMMARS}/package.json
  COMMENT "Packing highlighting grammars and themes"
  VERBATIM)

set(HL_EMBED ${CMAKE_CURRENT_BINARY_DIR}/highlight_pack.cpp)
# Read-only data is .rodata in ELF; PE/COFF calls it .rdata and has no section
# stack, so the section is left for .text, where the compiler expects to be.
if(WIN32)
  set(HL_SECTION [=[.section .rdata,\"dr\"]=])
  set(HL_SECTION_END ".text")
else()
  set(HL_SECTION ".pushsection .rodata")
  set(HL_SECTION_END ".popsection")
endif()
file(CONFIGURE OUTPUT ${HL_EMBED} CONTENT [=[
// Generated: the highlighting pack, embedded as read-only data.
__asm__("@HL_SECTION@\n"
        ".global nolva_highlight_pack\n"
        ".balign 16\n"
        "nolva_highlight_pack:\n"
        ".incbin \"@HL_PACK@\"\n"
        ".global nolva_highlight_pack_end\n"
        "nolva_highlight_pack_end:\n"
        ".byte 0\n"
        "@HL_SECTION_END@\n");
]=] @ONLY)
set_source_files_properties(${HL_EMBED} PROPERTIES OBJECT_DEPENDS ${HL_PACK})
target_sources(nolva_highlight PRIVATE ${HL_EMBED} ${HL_PACK})
