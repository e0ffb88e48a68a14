# The spell benchmarks measure libhunspell on the same words as their anchor
# and read the main lexicon built from the system word list.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HUNSPELL REQUIRED IMPORTED_TARGET hunspell)
target_link_libraries(${exe} PRIVATE PkgConfig::HUNSPELL)
add_dependencies(${exe} tw_spell_lexicon)
target_compile_definitions(${exe} PRIVATE TW_MAIN_LEXICON="${CMAKE_BINARY_DIR}/spell/TWSPELL.LEX"
  TW_WORD_LIST="${TW_WORD_LIST}")
